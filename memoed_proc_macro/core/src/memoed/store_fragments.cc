// Storing a fresh result and handing back a stored one, per return shape.
#include "memoed/generator.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

constexpr helpers::ByShape kSetCache = {
    .plain = "::memoed::Memoed::cache_set(&mut *cache, key, ::core::clone::Clone::clone(&result));",
    .result =
        "if let ::core::result::Result::Ok(result) = &result { "
        "::memoed::Memoed::cache_set(&mut *cache, key, ::core::clone::Clone::clone(result)); }",
    .option =
        "if let ::core::option::Option::Some(result) = &result { "
        "::memoed::Memoed::cache_set(&mut *cache, key, ::core::clone::Clone::clone(result)); }",
};

constexpr helpers::ByShape kReturnCache = {
    .plain = "return ::std::borrow::ToOwned::to_owned(result)",
    .result = "return ::core::result::Result::Ok(::std::borrow::ToOwned::to_owned(result))",
    .option = "return ::core::option::Option::Some(::core::clone::Clone::clone(result))",
};

// With `with_memoed_flag`: the stored value comes back flagged.
constexpr helpers::ByShape kReturnFlagged = {
    .plain = "let mut r = ::std::borrow::ToOwned::to_owned(result); r.was_memoed = true; return r",
    .result =
        "let mut r = ::std::borrow::ToOwned::to_owned(result); r.was_memoed = true; "
        "return ::core::result::Result::Ok(r)",
    .option =
        "let mut r = ::std::borrow::ToOwned::to_owned(result); r.was_memoed = true; "
        "return ::core::option::Option::Some(r)",
};

}  // namespace

Result<TokenStream> set_cache_block(helpers::ValueShape shape) {
  return quote(kSetCache[shape], {});
}

Result<TokenStream> return_cache_block(helpers::ValueShape shape, bool with_memoed_flag) {
  return quote((with_memoed_flag ? kReturnFlagged : kReturnCache)[shape], {});
}

}  // namespace memoed
