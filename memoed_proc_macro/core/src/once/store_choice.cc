// What the value static of `#[once]` holds, and what it starts with: one row
// per store.
#include <array>
#include <string_view>

#include "once/generator.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

struct OnceStoreRow {
  OnceStore store;
  std::string_view cache_ty;
  std::string_view cache_create;
};

constexpr std::array kOnceStores = {
    OnceStoreRow{OnceStore::kValue, "::core::option::Option<#cache_value_ty>",
                 "::core::option::Option::None"},
    OnceStoreRow{OnceStore::kTimedValue,
                 "::core::option::Option<(::memoed::web_time::Instant, #cache_value_ty)>",
                 "::core::option::Option::None"},
};
static_assert(kOnceStores[static_cast<size_t>(OnceStore::kValue)].store == OnceStore::kValue &&
                  kOnceStores[static_cast<size_t>(OnceStore::kTimedValue)].store ==
                      OnceStore::kTimedValue,
              "one row per OnceStore, in its order");

}  // namespace

Result<OnceStoreChoice> store_choice(OnceStore store, const TokenStream& cache_value_ty) {
  const OnceStoreRow& row = kOnceStores[static_cast<size_t>(store)];
  Bindings b = bindings("cache_value_ty", &cache_value_ty);
  OnceStoreChoice choice;
  MEMOED_TRY(choice.cache_ty, quote(row.cache_ty, b));
  MEMOED_TRY(choice.cache_create, quote(row.cache_create, b));
  return choice;
}

}  // namespace memoed
