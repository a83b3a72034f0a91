// Which store the static holds, and how it is created: one row per store.
#include <array>
#include <string_view>

#include "memoed/generator.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// A store's type and creation, as templates over `#cache_key_ty`,
// `#cache_value_ty`, `#size`, `#time` and `#time_refresh` (the options'
// literals), and `#ty` and `#create` (a custom store's parsed texts).
struct MemoedStoreRow {
  MemoedStore store;
  std::string_view cache_ty;
  std::string_view cache_create;
};

constexpr std::array kMemoedStores = {
    MemoedStoreRow{MemoedStore::kUnbound, "::memoed::UnboundCache<#cache_key_ty, #cache_value_ty>",
                   "::memoed::UnboundCache::new()"},
    MemoedStoreRow{MemoedStore::kSized, "::memoed::SizedCache<#cache_key_ty, #cache_value_ty>",
                   "::memoed::SizedCache::with_size(#size)"},
    MemoedStoreRow{MemoedStore::kTimed, "::memoed::TimedCache<#cache_key_ty, #cache_value_ty>",
                   "::memoed::TimedCache::with_lifespan_and_refresh(#time, #time_refresh)"},
    MemoedStoreRow{MemoedStore::kTimedSized,
                   "::memoed::TimedSizedCache<#cache_key_ty, #cache_value_ty>",
                   "::memoed::TimedSizedCache::with_size_and_lifespan_and_refresh(#size, #time, "
                   "#time_refresh)"},
    MemoedStoreRow{MemoedStore::kCustom, "#ty", "#create"},
};

constexpr bool rows_follow_the_enum() {
  for (size_t i = 0; i < kMemoedStores.size(); ++i) {
    if (static_cast<size_t>(kMemoedStores[i].store) != i) return false;
  }
  return true;
}
static_assert(rows_follow_the_enum(), "one row per MemoedStore, in its order");

}  // namespace

Result<StoreChoice> store_choice(const MacroArgs& args, const ChosenStore& chosen,
                                 const TokenStream& cache_key_ty,
                                 const TokenStream& cache_value_ty) {
  Bindings b = bindings("cache_key_ty", &cache_key_ty, "cache_value_ty", &cache_value_ty, "ty",
                        &chosen.ty, "create", &chosen.create);
  if (args.size) b.push_back({"size", helpers::literal_fragment(int_literal(*args.size, "usize"))});
  if (args.time) b.push_back({"time", helpers::literal_fragment(int_literal(*args.time, "u64"))});
  b.push_back({"time_refresh", helpers::bool_fragment(args.time_refresh)});
  const MemoedStoreRow& row = kMemoedStores[static_cast<size_t>(chosen.store)];
  StoreChoice choice;
  MEMOED_TRY(choice.cache_ty, quote(row.cache_ty, b));
  MEMOED_TRY(choice.cache_create, quote(row.cache_create, b));
  return choice;
}

}  // namespace memoed
