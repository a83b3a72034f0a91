// The checks of `#[memoed]`, top to bottom in the order they are made.
#include "memoed/generator.h"

namespace memoed {

Result<CheckedOptions> check_options(const MacroArgs& args, const TokenStream& s,
                                     const syntax::FnItem& fn, helpers::FnAnalysis& f) {
  CheckedOptions c;
  MEMOED_TRY(c.cache_value_ty,
             helpers::flag_checked_value_type(args.with_memoed_flag, args.result, args.option, s,
                                              fn.sig, f.out_info, args.places));
  MEMOED_TRY(c.cache_ident, helpers::static_ident(args.name, *f.fn_name, args.places));
  MEMOED_TRY(c.key,
             helpers::make_cache_key_type(args.key, args.convert, args.ty, std::move(f.input_types),
                                          f.input_names, args.places));
  // The store options name one store: `unbound`, `size` and/or `time`, or
  // `ty` with `create`. Reported at the second of two that exclude each
  // other, or at the one that lacks its partner.
  const bool typed = args.ty || args.create;
  if ((args.unbound && (args.size || args.time || typed)) || ((args.size || args.time) && typed)) {
    return args::stop_at(
        "cache types (unbound, size and/or time, or type and create) are mutually exclusive",
        args.places.second_of({{"unbound"}, {"size", "time"}, {"ty", "create"}}));
  }
  if (typed && !args.ty) {
    return args::stop_at("create requires type to also be set", args.places.item("create"));
  }
  if (typed && !args.create) {
    return args::stop_at("type requires create to also be set", args.places.item("ty"));
  }
  if (args.shards && *args.shards == 0) {
    return args::stop_at("shards must be at least 1", args.places.value("shards"));
  }
  if (args.shards && typed) {
    return args::stop_at(
        "shards spreads a built-in store (unbound, size and/or time) over parts, not one given "
        "by type and create",
        args.places.item("shards"));
  }
  MEMOED_TRY(c.store, select_store(args, c.key.cache_key_ty, c.cache_value_ty));
  if (args.result_fallback && args.sync_writes != args::WriteMode::kConcurrent) {
    return args::stop_at("the result_fallback and sync_writes attributes are mutually exclusive",
                         args.places.second_of({{"result_fallback"}, {"sync_writes"}}));
  }
  MEMOED_CHECK(helpers::check_output_compiles(s, fn,
                                              {.params_in_key = !args.convert,
                                               .body_keeps_generics = true,
                                               .cache_value_ty = c.cache_value_ty,
                                               .cache_ident = c.cache_ident}));
  return c;
}

}  // namespace memoed
