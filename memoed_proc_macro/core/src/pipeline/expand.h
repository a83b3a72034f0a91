// The expansion of one invocation: the front half (pipeline/front_half.h),
// then the generator of the macro `kind` names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

enum class MacroKind : uint8_t { kMemoed = 0, kOnce = 1, kIoMemoed = 2, kMemoedImpl = 3 };

Result<TokenStream> expand(MacroKind kind, const TokenStream& attr, const TokenStream& item);

namespace helpers {
struct MethodContext;
}

// The compile-error tokens that replace a function that failed to expand.
struct MethodErrors {
  TokenStream tokens;
};

// One function of a `#[memoed_impl]` block through the macro `kind`, in
// method form: the memoized function, with `method` filled with the rest;
// or the compile-error tokens that replace the function. Without `name`,
// the store is named by `store_name` of the function's name. A stop at the
// attribute is reported at the function's own attribute, `attr_start` to
// `attr_end`.
Result<TokenStream, MethodErrors> expand_method(
    MacroKind kind, const TokenStream& attr, const TokenStream& item,
    helpers::MethodContext& method, const std::function<std::string(std::string_view)>& store_name,
    SpanId attr_start, SpanId attr_end);

}  // namespace memoed
