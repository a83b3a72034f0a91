// What the value static of `#[once]` holds, and what it starts with: one row
// per store.
#include <array>

#include "once/generator.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// In the order of OnceStore.
constexpr std::array<helpers::StoreTemplates, 2> kOnceStores = {{
    {.cache_ty = "::core::option::Option<#cache_value_ty>",
     .cache_create = "::core::option::Option::None"},
    {.cache_ty = "::core::option::Option<(::memoed::web_time::Instant, #cache_value_ty)>",
     .cache_create = "::core::option::Option::None"},
}};
static_assert(kOnceStores.size() == static_cast<size_t>(OnceStore::kTimedValue) + 1,
              "one row per OnceStore");

}  // namespace

Result<helpers::StoreChoice> store_choice(OnceStore store, const TokenStream& cache_value_ty) {
  return helpers::fill_store(kOnceStores[static_cast<size_t>(store)],
                             bindings("cache_value_ty", &cache_value_ty));
}

}  // namespace memoed
