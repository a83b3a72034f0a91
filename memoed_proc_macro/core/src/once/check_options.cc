// The checks of `#[once]`, top to bottom in the order they are made.
#include "once/generator.h"

namespace memoed {

Result<OnceCheckedOptions> check_options(const OnceMacroArgs& args, const TokenStream& s,
                                         const syntax::FnItem& fn, const helpers::FnAnalysis& f) {
  OnceCheckedOptions c;
  MEMOED_TRY(c.value, helpers::check_stored_value(args, s, fn, f));
  c.store = args.time ? OnceStore::kTimedValue : OnceStore::kValue;
  MEMOED_CHECK(helpers::check_output_compiles(s, fn,
                                              {.params_in_key = false,
                                               .body_keeps_generics = false,
                                               .body_keeps_lifetimes = true,
                                               .cache_value_ty = c.value.cache_value_ty,
                                               .cache_ident = c.value.cache_ident}));
  return c;
}

}  // namespace memoed
