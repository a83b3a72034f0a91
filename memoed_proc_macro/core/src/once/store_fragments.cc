// Keeping a fresh result and handing back the kept one, per return shape.
#include "once/generator.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// `result` is the value itself, or a reference to it inside `Ok` or `Some`.
constexpr helpers::ByShape kKeptCopy = {
    .plain = "::core::clone::Clone::clone(&result)",
    .result = "::core::clone::Clone::clone(result)",
    .option = "::core::clone::Clone::clone(result)",
};

constexpr helpers::ByShape kKeepWhenStored = {
    .plain = "#store",
    .result = "if let ::core::result::Result::Ok(result) = &result { #store }",
    .option = "if let ::core::option::Option::Some(result) = &result { #store }",
};

constexpr helpers::ByShape kReturnKept = {
    .plain = "return ::core::clone::Clone::clone(result)",
    .result = "return ::core::result::Result::Ok(::core::clone::Clone::clone(result))",
    .option = "return ::core::option::Option::Some(::core::clone::Clone::clone(result))",
};

// With `with_memoed_flag`: the kept value comes back flagged.
constexpr helpers::ByShape kReturnKeptFlagged = {
    .plain = "let mut r = ::core::clone::Clone::clone(result); r.was_memoed = true; return r",
    .result =
        "let mut r = ::core::clone::Clone::clone(result); r.was_memoed = true; "
        "return ::core::result::Result::Ok(r)",
    .option =
        "let mut r = ::core::clone::Clone::clone(result); r.was_memoed = true; "
        "return ::core::option::Option::Some(r)",
};

}  // namespace

Result<TokenStream> set_cache_block(helpers::ValueShape shape, OnceStore store) {
  // With `time` the value is kept beside the instant it is stored, so its
  // lifespan starts when it is ready, not when its call began (a body that
  // takes longer than the lifespan would otherwise never be reused).
  MEMOED_TRY(TokenStream copy, quote(kKeptCopy[shape], {}));
  Bindings b = bindings("copy", std::move(copy));
  MEMOED_TRY(TokenStream store_stmt, quote(store == OnceStore::kTimedValue
                                               ? "*memoed = ::core::option::Option::Some(("
                                                 "::memoed::web_time::Instant::now(), #copy));"
                                               : "*memoed = ::core::option::Option::Some(#copy);",
                                           b));
  b.push_back({"store", std::move(store_stmt)});
  return quote(kKeepWhenStored[shape], b);
}

Result<TokenStream> return_value_block(helpers::ValueShape shape, bool with_memoed_flag) {
  return quote((with_memoed_flag ? kReturnKeptFlagged : kReturnKept)[shape], {});
}

}  // namespace memoed
