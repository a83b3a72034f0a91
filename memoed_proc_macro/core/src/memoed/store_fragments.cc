// Storing a fresh result and handing back a stored one, per option.
#include "memoed/generator.h"
#include "tokens/quote.h"

namespace memoed {

Result<TokenStream> set_cache_block(const MacroArgs& args) {
  if (args.result) {
    return quote("if let Ok(result) = &result { cache.cache_set(key, result.clone()); }", {});
  }
  if (args.option) {
    return quote("if let Some(result) = &result { cache.cache_set(key, result.clone()); }", {});
  }
  return quote("cache.cache_set(key, result.clone());", {});
}

Result<TokenStream> return_cache_block(const MacroArgs& args) {
  if (args.with_memoed_flag) {
    if (args.result)
      return quote("let mut r = result.to_owned(); r.was_memoed = true; return Ok(r)", {});
    if (args.option) {
      return quote("let mut r = result.to_owned(); r.was_memoed = true; return Some(r)", {});
    }
    return quote("let mut r = result.to_owned(); r.was_memoed = true; return r", {});
  }
  if (args.result) return quote("return Ok(result.to_owned())", {});
  if (args.option) return quote("return Some(result.clone())", {});
  return quote("return result.to_owned()", {});
}

}  // namespace memoed
