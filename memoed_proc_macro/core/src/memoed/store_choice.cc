// Which store the static holds, and how it is created.
#include "memoed/generator.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

Result<StoreChoice> store(std::string_view cache_ty, std::string_view cache_create,
                          const Bindings& bindings) {
  StoreChoice choice;
  MEMOED_TRY(choice.cache_ty, quote(cache_ty, bindings));
  MEMOED_TRY(choice.cache_create, quote(cache_create, bindings));
  return choice;
}

}  // namespace

Result<StoreChoice> select_store(const MacroArgs& args, const TokenStream& cache_key_ty,
                                 const TokenStream& cache_value_ty) {
  Bindings b = bindings("cache_key_ty", &cache_key_ty, "cache_value_ty", &cache_value_ty);
  if (args.size) b.push_back({"size", helpers::literal_fragment(int_literal(*args.size, "usize"))});
  if (args.time) b.push_back({"time", helpers::literal_fragment(int_literal(*args.time, "u64"))});
  b.push_back({"time_refresh", helpers::bool_fragment(args.time_refresh)});

  // Under `shards` the static holds a ShardedCache of the store chosen
  // below, built by the constructor of the same name with the number of
  // parts last. check_options let only built-in stores through.
  if (args.shards) {
    b.push_back({"shards", helpers::literal_fragment(int_literal(*args.shards, "usize"))});
    if (args.size && args.time) {
      return store("::memoed::TimedSizedCache<#cache_key_ty, #cache_value_ty>",
                   "::memoed::ShardedCache::with_size_and_lifespan_and_refresh(#size, #time, "
                   "#time_refresh, #shards)",
                   b);
    }
    if (args.size) {
      return store("::memoed::ClockCache<#cache_key_ty, #cache_value_ty>",
                   "::memoed::ShardedCache::with_size(#size, #shards)", b);
    }
    if (args.time) {
      return store("::memoed::TimedCache<#cache_key_ty, #cache_value_ty>",
                   "::memoed::ShardedCache::with_lifespan_and_refresh(#time, #time_refresh, "
                   "#shards)",
                   b);
    }
    return store("::memoed::UnboundCache<#cache_key_ty, #cache_value_ty>",
                 "::memoed::ShardedCache::new(#shards)", b);
  }

  if (args.unbound) {
    return store("::memoed::UnboundCache<#cache_key_ty, #cache_value_ty>",
                 "::memoed::UnboundCache::new()", b);
  }
  if (args.size) {
    if (args.time) {
      return store("::memoed::TimedSizedCache<#cache_key_ty, #cache_value_ty>",
                   "::memoed::TimedSizedCache::with_size_and_lifespan_and_refresh(#size, #time, "
                   "#time_refresh)",
                   b);
    }
    return store("::memoed::SizedCache<#cache_key_ty, #cache_value_ty>",
                 "::memoed::SizedCache::with_size(#size)", b);
  }
  if (args.time) {
    return store("::memoed::TimedCache<#cache_key_ty, #cache_value_ty>",
                 "::memoed::TimedCache::with_lifespan_and_refresh(#time, #time_refresh)", b);
  }
  if (!args.ty) {
    return store("::memoed::UnboundCache<#cache_key_ty, #cache_value_ty>",
                 "::memoed::UnboundCache::new()", b);
  }
  StoreChoice choice;
  MEMOED_TRY(choice.cache_ty, helpers::parse_type_text(*args.ty, "unable to parse cache type",
                                                       args.places.value("ty")));
  MEMOED_TRY(choice.cache_create,
             helpers::parse_block_text(*args.create, "unable to parse cache create block",
                                       args.places.value("create")));
  return choice;
}

}  // namespace memoed
