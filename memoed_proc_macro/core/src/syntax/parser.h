// Entry points of the Rust parser.
//
// Each function parses tokens [begin, end) of a TokenStream, which must hold
// whole trees. The "exactly" forms fail unless the node covers the whole range;
// the prefix form stops where the node ends and reports that in `range.end`.
// Errors name what was expected and point at the token where parsing stopped
// (or at the end of the range's last token when input ran out). Nesting deeper
// than kMaxNesting is an error, never a stack overflow.
#pragma once

#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed::syntax {

// How deep types, patterns, expressions and blocks may nest in each other.
// rustc 1.95 calls a proc macro with about 7.4 MiB of its 8 MiB compiler
// thread stack free. A level costs at most 1.5 KiB as build.rs compiles the
// core (-O1) and 13 KiB in the Debug build with AddressSanitizer, so input
// at the limit uses 0.5 MiB and 4 MiB of it (tests/syntax/stack_test.cc).
inline constexpr int kMaxNesting = 300;

// Exactly one function item: outer attributes, visibility, signature, body.
// A body is a brace group (possibly opaque: its contents are never read).
Result<FnItem> parse_fn_item(const TokenStream& s);

// Exactly one function declaration without body, ending in `;` (as in trait
// and extern blocks); `body_token` stays kNoToken.
Result<FnItem> parse_fn_decl(const TokenStream& s);

// Exactly one type.
Result<Type> parse_type(const TokenStream& s, TokenRange range);

// Exactly one block: one brace group whose contents parse as statements.
Result<Block> parse_block(const TokenStream& s, TokenRange range);

// Exactly one expression.
Result<Expr> parse_expr(const TokenStream& s, TokenRange range);

// Exactly one closure expression: `|a| a + 1`, `move || { .. }`, `async |x|
// ..`, `for<'a> |x: &'a u8| ..`. Any other expression is an error.
Result<Expr> parse_closure(const TokenStream& s, TokenRange range);

// One expression starting at `begin`, ending where the expression ends (at a
// top-level `,` for example); the caller checks what follows.
Result<Expr> parse_expr_prefix(const TokenStream& s, TokenRange range);

// Exactly one pattern (or-patterns included).
Result<Pattern> parse_pattern(const TokenStream& s, TokenRange range);

inline TokenRange whole(const TokenStream& s) {
  return TokenRange{0, static_cast<uint32_t>(s.size())};
}

}  // namespace memoed::syntax
