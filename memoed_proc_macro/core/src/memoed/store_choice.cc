// Which store the static holds, and how it is created: one row per store.
#include <array>

#include "memoed/generator.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// In the order of MemoedStore, over `#cache_key_ty`, `#cache_value_ty`, the
// options' literals `#size`, `#time` and `#time_refresh`, and a custom
// store's parsed `#ty` and `#create`.
constexpr std::array<helpers::StoreTemplates, 5> kMemoedStores = {{
    {.cache_ty = "::memoed::UnboundCache<#cache_key_ty, #cache_value_ty>",
     .cache_create = "::memoed::UnboundCache::new()"},
    {.cache_ty = "::memoed::SizedCache<#cache_key_ty, #cache_value_ty>",
     .cache_create = "::memoed::SizedCache::with_size(#size)"},
    {.cache_ty = "::memoed::TimedCache<#cache_key_ty, #cache_value_ty>",
     .cache_create = "::memoed::TimedCache::with_lifespan_and_refresh(#time, #time_refresh)"},
    {.cache_ty = "::memoed::TimedSizedCache<#cache_key_ty, #cache_value_ty>",
     .cache_create = "::memoed::TimedSizedCache::with_size_and_lifespan_and_refresh(#size, "
                     "#time, #time_refresh)"},
    {.cache_ty = "#ty", .cache_create = "#create"},
}};
static_assert(kMemoedStores.size() == static_cast<size_t>(MemoedStore::kCustom) + 1,
              "one row per MemoedStore");

// Under `shards`: the type of a part, and the creation of the whole
// ShardedCache, with the number of parts `#shards` last. A size bound alone
// goes to ClockCache parts, which hold it together. No custom row: the
// checks refuse `shards` with `ty` and `create`.
constexpr std::array<helpers::StoreTemplates, 4> kShardedStores = {{
    {.cache_ty = "::memoed::UnboundCache<#cache_key_ty, #cache_value_ty>",
     .cache_create = "::memoed::ShardedCache::new(#shards)"},
    {.cache_ty = "::memoed::ClockCache<#cache_key_ty, #cache_value_ty>",
     .cache_create = "::memoed::ShardedCache::with_size(#size, #shards)"},
    {.cache_ty = "::memoed::TimedCache<#cache_key_ty, #cache_value_ty>",
     .cache_create = "::memoed::ShardedCache::with_lifespan_and_refresh(#time, #time_refresh, "
                     "#shards)"},
    {.cache_ty = "::memoed::TimedSizedCache<#cache_key_ty, #cache_value_ty>",
     .cache_create = "::memoed::ShardedCache::with_size_and_lifespan_and_refresh(#size, "
                     "#time, #time_refresh, #shards)"},
}};
static_assert(kShardedStores.size() == static_cast<size_t>(MemoedStore::kCustom),
              "one row per built-in MemoedStore");

}  // namespace

Result<helpers::StoreChoice> store_choice(const MacroArgs& args, const ChosenStore& chosen,
                                          const TokenStream& cache_key_ty,
                                          const TokenStream& cache_value_ty) {
  Bindings b = bindings("cache_key_ty", &cache_key_ty, "cache_value_ty", &cache_value_ty, "ty",
                        &chosen.ty, "create", &chosen.create);
  if (args.size) b.push_back({"size", helpers::literal_fragment(int_literal(*args.size, "usize"))});
  if (args.time) b.push_back({"time", helpers::literal_fragment(int_literal(*args.time, "u64"))});
  b.push_back({"time_refresh", helpers::bool_fragment(args.time_refresh)});
  const auto row = static_cast<size_t>(chosen.store);
  if (args.shards && row < kShardedStores.size()) {
    b.push_back({"shards", helpers::literal_fragment(int_literal(*args.shards, "usize"))});
    return helpers::fill_store(kShardedStores[row], b);
  }
  return helpers::fill_store(kMemoedStores[row], b);
}

}  // namespace memoed
