// Rust lexer for option texts, templates and test inputs.
//
// Produces tokens in the compiler's proc-macro shape: one char per punct with
// a joint flag (`::` is ':' joint + ':'), a lifetime as '\'' joint + ident,
// doc comments as `#[doc = "..."]` (inner ones `#![doc = "..."]`), plain
// comments dropped. Literal text is kept exactly as written. Every token gets
// `span`. Unterminated literals or comments and unbalanced delimiters fail
// with a message that says which, at `span`.
#pragma once

#include <string_view>

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

Result<TokenStream> lex(std::string_view source, SpanId span = kCallSite);

}  // namespace memoed
