// The words that name a value's literal kind or expression kind in
// "Unexpected type `...`" errors.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "tokens/literal.h"

namespace memoed::args {

// "byte string", "int", ...; strings give "str", though the reader converts
// them rather than naming them.
std::string_view literal_word(LiteralKind kind);

// The word for an expression by its outermost kind: "binary" for `60 * 60`,
// "path" for `u32`; kinds without a word of their own give "unknown".
std::string_view expr_word(syntax::ExprKind kind);

}  // namespace memoed::args
