// The fragments that differ by the shape of the return type: storing a fresh
// value only when it is one to store, and wrapping a stored one handed back.
#include <string>

#include "helpers/helpers.h"
#include "tokens/quote.h"

namespace memoed::helpers {

namespace {

// One template per shape.
struct ByShape {
  std::string_view plain;
  std::string_view result;
  std::string_view option;
  std::string_view operator[](ValueShape shape) const {
    return shape == ValueShape::kResult ? result : shape == ValueShape::kOption ? option : plain;
  }
};

// A clone of the fresh value: `result` is the value itself, or a reference to
// it inside `Ok` or `Some`.
constexpr ByShape kFreshCopy = {
    .plain = "::core::clone::Clone::clone(&result)",
    .result = "::core::clone::Clone::clone(result)",
    .option = "::core::clone::Clone::clone(result)",
};

constexpr ByShape kWhenStored = {
    .plain = "#store",
    .result = "if let ::core::result::Result::Ok(result) = &result { #store }",
    .option = "if let ::core::option::Option::Some(result) = &result { #store }",
};

constexpr ByShape kReturnStored = {
    .plain = "return #copy",
    .result = "return ::core::result::Result::Ok(#copy)",
    .option = "return ::core::option::Option::Some(#copy)",
};

constexpr ByShape kReturnFlagged = {
    .plain = "let mut r = #copy; r.was_memoed = true; return r",
    .result = "let mut r = #copy; r.was_memoed = true; return ::core::result::Result::Ok(r)",
    .option = "let mut r = #copy; r.was_memoed = true; return ::core::option::Option::Some(r)",
};

// `outer` with its placeholder `name` replaced by the text `inner`: one
// template made of two, which quote lexes once and then keeps like any other,
// so the fragments cost one quote rather than one per piece.
std::string nested(std::string_view outer, std::string_view name, std::string_view inner) {
  const size_t at = outer.find(name);
  std::string text;
  text.reserve(outer.size() + inner.size());
  text.append(outer.substr(0, at)).append(inner).append(outer.substr(at + name.size()));
  return text;
}

}  // namespace

ValueShape value_shape(bool result, bool option) {
  return result ? ValueShape::kResult : option ? ValueShape::kOption : ValueShape::kPlain;
}

Result<TokenStream> store_fresh_value(ValueShape shape, std::string_view store_tmpl) {
  return quote(nested(kWhenStored[shape], "#store", nested(store_tmpl, "#copy", kFreshCopy[shape])),
               {});
}

Result<TokenStream> return_stored_value(ValueShape shape, bool with_memoed_flag,
                                        std::string_view copy_tmpl) {
  return quote(
      nested((with_memoed_flag ? kReturnFlagged : kReturnStored)[shape], "#copy", copy_tmpl), {});
}

}  // namespace memoed::helpers
