// The checks of `#[memoed]`, top to bottom in the order they are made.
#include "memoed/generator.h"

namespace memoed {

// Conflicts and missing partners are rejected before a store is picked, so the selection at the
// end can assume that at most one kind of store is named.
Result<ChosenStore> check_store_options(const MacroArgs& args) {
  // The store options name one store: `unbound`, `size` and/or `time`, or
  // `ty` with `create`. Reported at the second of two that exclude each
  // other, or at the one that lacks its partner.
  const bool typed = args.ty || args.create;
  // `size` with `time` passes, since together they name one store. `size` with `create` alone
  // stops here, before the missing `ty` is looked at.
  if ((args.unbound && (args.size || args.time || typed)) || ((args.size || args.time) && typed)) {
    return args::stop_at(
        "cache types (unbound, size and/or time, or type and create) are mutually exclusive",
        args.places.second_of({{"unbound"}, {"size", "time"}, {"ty", "create"}}));
  }
  // Once this check and the next have passed, `typed` means both texts are present, which the
  // dereferences in the custom branch below rely on.
  if (typed && !args.ty) {
    return args::stop_at("create requires type to also be set", args.places.item("create"));
  }
  if (typed && !args.create) {
    return args::stop_at("type requires create to also be set", args.places.item("ty"));
  }
  if (args.shards && *args.shards == 0) {
    return args::stop_at("shards must be at least 1", args.places.value("shards"));
  }
  // `shards` with no store option at all is accepted and splits the default unbound store.
  if (args.shards && typed) {
    return args::stop_at(
        "shards spreads a built-in store (unbound, size and/or time) over parts, not one given "
        "by type and create",
        args.places.item("shards"));
  }
  // No branch below handles `unbound`: the default of `ChosenStore` is already `kUnbound`, which
  // also serves a call that names no store.
  ChosenStore chosen;
  if (args.size) {
    chosen.store = args.time ? MemoedStore::kTimedSized : MemoedStore::kSized;
  } else if (args.time) {
    chosen.store = MemoedStore::kTimed;
  } else if (typed) {
    chosen.store = MemoedStore::kCustom;
    MEMOED_TRY(chosen.ty, helpers::parse_type_text(*args.ty, "unable to parse cache type",
                                                   args.places.value("ty")));
    MEMOED_TRY(chosen.create,
               helpers::parse_block_text(*args.create, "unable to parse cache create block",
                                         args.places.value("create")));
  }
  return chosen;
}

Result<CheckedOptions> check_options(const MacroArgs& args, const TokenStream& s,
                                     const syntax::FnItem& fn, const helpers::FnAnalysis& f) {
  CheckedOptions c;
  MEMOED_TRY(c.value, helpers::check_stored_value(args, s, fn, f));
  // Runs before the store options are checked, so when both are wrong the key's message is the one
  // reported.
  MEMOED_TRY(c.key, helpers::make_cache_key_type(args.key, args.convert, args.ty, f.input_types,
                                                 f.input_names, args.places));
  MEMOED_TRY(c.store, check_store_options(args));
  // `main_body_steps` tests `sync_writes` before `result_fallback`; if both got through, the
  // fallback would be silently dropped.
  if (args.result_fallback && args.sync_writes != args::WriteMode::kConcurrent) {
    return args::stop_at("the result_fallback and sync_writes attributes are mutually exclusive",
                         args.places.second_of({{"result_fallback"}, {"sync_writes"}}));
  }
  // Comes last because it needs the value type and static's name settled in `c.value`.
  MEMOED_CHECK(helpers::check_output_compiles(s, fn,
                                              {.params_in_key = !args.convert,
                                               .body_keeps_generics = true,
                                               .cache_value_ty = c.value.cache_value_ty,
                                               .cache_ident = c.value.cache_ident}));
  return c;
}

}  // namespace memoed
