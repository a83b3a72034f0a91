// The checks of `#[once]`, top to bottom in the order they are made.
#include "once/generator.h"

namespace memoed {

Result<OnceCheckedOptions> check_options(const OnceMacroArgs& args, const TokenStream& s,
                                         const syntax::FnItem& fn, const helpers::FnAnalysis& f) {
  OnceCheckedOptions c;
  MEMOED_TRY(c.cache_value_ty,
             helpers::flag_checked_value_type(args.with_memoed_flag, args.result, args.option, s,
                                              fn.sig, f.out_info, args.places));
  c.shape = helpers::value_shape(args.result, args.option);
  MEMOED_TRY(c.cache_ident, helpers::static_ident(args.name, *f.fn_name, args.places));
  c.store = args.time ? OnceStore::kTimedValue : OnceStore::kValue;
  MEMOED_CHECK(helpers::check_output_compiles(s, fn,
                                              {.params_in_key = false,
                                               .body_keeps_generics = false,
                                               .body_keeps_lifetimes = true,
                                               .cache_value_ty = c.cache_value_ty,
                                               .cache_ident = c.cache_ident}));
  return c;
}

}  // namespace memoed
