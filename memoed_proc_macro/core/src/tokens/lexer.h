// Rust lexer for option texts, templates and test inputs.
//
// Produces tokens in the compiler's proc-macro shape: one char per punct with
// a joint flag (`::` is ':' joint + ':'), a lifetime as '\'' joint + ident,
// doc comments as `#[doc = "..."]` (inner ones `#![doc = "..."]`), plain
// comments dropped. Literal text is kept exactly as written. Every token gets
// `span`. Unterminated literals or comments and unbalanced delimiters fail
// with a message that says which, at `span`.
//
// A number right after a single `.` is a tuple field and is lexed as an
// integer alone, so `x.0.1` gives `x . 0 . 1` rather than a float `0.1`;
// `1.foo()` and `1..2` start with the integer `1` as well. A punct is joint
// when the next character is a punct character that does not start a
// comment; the `'` of a lifetime is always joint and never makes the punct
// before it joint. Doc comment literals are ordinary escaped string literals
// whose value is the comment text after `///`, `//!`, `/**` or `/*!`.
#pragma once

#include <string_view>

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

Result<TokenStream> lex(std::string_view source, SpanId span = kCallSite);

// Like lex, but each token's span is the byte offset at which it starts, so
// a tool can tell where in a file a message points.
Result<TokenStream> lex_with_offsets(std::string_view source);

}  // namespace memoed
