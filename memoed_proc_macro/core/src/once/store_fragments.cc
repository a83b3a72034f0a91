// Keeping a fresh result and handing back the kept one, per option.
#include "once/generator.h"
#include "tokens/quote.h"

namespace memoed {

Result<TokenStream> set_cache_block(const OnceMacroArgs& args) {
  // With `time` the value is kept beside the instant it is stored, so its
  // lifespan starts when it is ready, not when its call began (a body that
  // takes longer than the lifespan would otherwise never be reused).
  // `result` is the value itself, or a reference to it inside `Ok` or `Some`.
  const bool wrapped = args.result || args.option;
  MEMOED_TRY(TokenStream copy, quote(wrapped ? "::core::clone::Clone::clone(result)"
                                             : "::core::clone::Clone::clone(&result)",
                                     {}));
  Bindings b = bindings("copy", std::move(copy));
  MEMOED_TRY(TokenStream store_stmt,
             quote(args.time ? "*memoed = ::core::option::Option::Some(("
                               "::memoed::web_time::Instant::now(), #copy));"
                             : "*memoed = ::core::option::Option::Some(#copy);",
                   b));
  b.push_back({"store", std::move(store_stmt)});
  if (args.result)
    return quote("if let ::core::result::Result::Ok(result) = &result { #store }", b);
  if (args.option)
    return quote("if let ::core::option::Option::Some(result) = &result { #store }", b);
  return quote("#store", b);
}

Result<TokenStream> return_value_block(const OnceMacroArgs& args) {
  if (args.with_memoed_flag) {
    if (args.result) {
      return quote(
          "let mut r = ::core::clone::Clone::clone(result); r.was_memoed = true; "
          "return ::core::result::Result::Ok(r)",
          {});
    }
    if (args.option) {
      return quote(
          "let mut r = ::core::clone::Clone::clone(result); r.was_memoed = true; "
          "return ::core::option::Option::Some(r)",
          {});
    }
    return quote("let mut r = ::core::clone::Clone::clone(result); r.was_memoed = true; return r",
                 {});
  }
  if (args.result) {
    return quote("return ::core::result::Result::Ok(::core::clone::Clone::clone(result))", {});
  }
  if (args.option) {
    return quote("return ::core::option::Option::Some(::core::clone::Clone::clone(result))", {});
  }
  return quote("return ::core::clone::Clone::clone(result)", {});
}

}  // namespace memoed
