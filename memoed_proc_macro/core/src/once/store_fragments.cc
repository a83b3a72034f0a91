// Keeping a fresh result and handing back the kept one, per option.
#include "once/generator.h"
#include "tokens/quote.h"

namespace memoed {

Result<TokenStream> set_cache_block(const OnceMacroArgs& args) {
  // With `time` the value is kept beside the instant it is stored, so its
  // lifespan starts when it is ready, not when its call began (a body that
  // takes longer than the lifespan would otherwise never be reused).
  const char* store = args.time
                          ? "*memoed = Some((::memoed::web_time::Instant::now(), result.clone()));"
                          : "*memoed = Some(result.clone());";
  MEMOED_TRY(TokenStream store_stmt, quote(store, {}));
  Bindings b = bindings("store", std::move(store_stmt));
  if (args.result) return quote("if let Ok(result) = &result { #store }", b);
  if (args.option) return quote("if let Some(result) = &result { #store }", b);
  return quote("#store", b);
}

Result<TokenStream> return_value_block(const OnceMacroArgs& args) {
  if (args.with_memoed_flag) {
    if (args.result)
      return quote("let mut r = result.clone(); r.was_memoed = true; return Ok(r)", {});
    if (args.option) {
      return quote("let mut r = result.clone(); r.was_memoed = true; return Some(r)", {});
    }
    return quote("let mut r = result.clone(); r.was_memoed = true; return r", {});
  }
  if (args.result) return quote("return Ok(result.clone())", {});
  if (args.option) return quote("return Some(result.clone())", {});
  return quote("return result.clone()", {});
}

}  // namespace memoed
