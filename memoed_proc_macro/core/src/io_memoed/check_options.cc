// The checks of `#[io_memoed]`, top to bottom in the order they are made.
#include "io_memoed/generator.h"

namespace memoed {

// Checks the options against the analysed function and collects the pieces the generator needs.
// Each step feeds later ones: the value type, static name and key go into the store selection, and
// the final compile check reads the value type and name again. The order also decides which error
// a user sees when several apply.
Result<IOCheckedOptions> check_options(const IOMacroArgs& args, const TokenStream& s,
                                       const syntax::FnItem& fn, helpers::FnAnalysis& f) {
  const helpers::OutputInfo& out = f.out_info;
  if (args.with_memoed_flag && !helpers::mentions_return(out.return_path_text)) {
    return io_flag_error(out.span_start, out.span_end, out.return_type_text);
  }
  IOCheckedOptions c;
  MEMOED_TRY(c.cache_value_ty,
             io_value_type(s, fn.sig.output_type, out.return_path_text, out.return_type_text));
  MEMOED_TRY(c.cache_ident, helpers::static_ident(args.name, *f.fn_name, args.places));
  // This moves the parameter types out of `f`, which is why `f` is taken by non-const reference;
  // nothing after this may rely on f.input_types. The names are only read and stay usable.
  MEMOED_TRY(c.key,
             helpers::make_cache_key_type(args.key, args.convert, args.ty, std::move(f.input_types),
                                          f.input_names, args.places));
  // Has to follow the three steps above, because the store is chosen from the identifier, key type
  // and value type they produced.
  MEMOED_TRY(c.store, select_store(args, IOStoreInputs{.is_async = f.is_async,
                                                       .cache_ident = c.cache_ident,
                                                       .cache_key_ty = c.key.cache_key_ty,
                                                       .cache_value_ty = c.cache_value_ty}));
  MEMOED_TRY(c.map_error,
             helpers::parse_closure_text(args.map_error, "unable to parse map_error block",
                                         args.places.value("map_error")));
  // The body runs as a nested `inner` without the function's generics.
  MEMOED_CHECK(helpers::check_output_compiles(s, fn,
                                              {.params_in_key = !args.convert,
                                               .body_keeps_generics = false,
                                               .cache_value_ty = c.cache_value_ty,
                                               .cache_ident = c.cache_ident,
                                               .value_read_back = true}));
  return c;
}

}  // namespace memoed
