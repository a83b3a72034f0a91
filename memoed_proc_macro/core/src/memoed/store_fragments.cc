// Storing a fresh result and handing back a stored one, per option.
#include "memoed/generator.h"
#include "tokens/quote.h"

namespace memoed {

// With `result` or `option` just the inner value is stored: `Ok(5)` is kept as 5, while an `Err`
// or `None` is not stored and the next call runs the body again. The pattern rebinds `result` as a
// reference, so the clone copies the value and leaves the outer `result` free to be returned.
Result<TokenStream> set_cache_block(const MacroArgs& args) {
  if (args.result) {
    return quote(
        "if let ::core::result::Result::Ok(result) = &result { "
        "cache.cache_set(key, ::core::clone::Clone::clone(result)); }",
        {});
  }
  if (args.option) {
    return quote(
        "if let ::core::option::Option::Some(result) = &result { "
        "cache.cache_set(key, ::core::clone::Clone::clone(result)); }",
        {});
  }
  return quote("cache.cache_set(key, ::core::clone::Clone::clone(&result));", {});
}

// Here `result` is a reference to the stored value, so an owned copy is returned. `was_memoed` is
// set on that copy, leaving the stored value as it was. `result` and `option` put back the `Ok` or
// `Some` that set_cache_block took off.
Result<TokenStream> return_cache_block(const MacroArgs& args) {
  if (args.with_memoed_flag) {
    if (args.result) {
      return quote(
          "let mut r = ::std::borrow::ToOwned::to_owned(result); r.was_memoed = true; "
          "return ::core::result::Result::Ok(r)",
          {});
    }
    if (args.option) {
      return quote(
          "let mut r = ::std::borrow::ToOwned::to_owned(result); r.was_memoed = true; "
          "return ::core::option::Option::Some(r)",
          {});
    }
    return quote(
        "let mut r = ::std::borrow::ToOwned::to_owned(result); r.was_memoed = true; return r", {});
  }
  if (args.result) {
    return quote("return ::core::result::Result::Ok(::std::borrow::ToOwned::to_owned(result))", {});
  }
  if (args.option) {
    return quote("return ::core::option::Option::Some(::core::clone::Clone::clone(result))", {});
  }
  return quote("return ::std::borrow::ToOwned::to_owned(result)", {});
}

}  // namespace memoed
