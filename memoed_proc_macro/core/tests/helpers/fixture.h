// Shared by the helper and generator tests: parsing a function item from
// text, and comparing token streams by their printed text.
#pragma once

#include <string>
#include <string_view>

#include "pipeline/expand.h"
#include "support/result.h"
#include "syntax/parser.h"
#include "tokens/lexer.h"
#include "tokens/printer.h"
#include "tokens/token.h"

namespace memoed::testing {

// Lexes `text`, giving token i the span i, so tests can tell where a token
// came from. Lexing failures leave the stream empty.
inline TokenStream lex_spanned(std::string_view text) {
  Result<TokenStream> lexed = lex(text);
  TokenStream out;
  if (!lexed.ok()) return out;
  for (size_t i = 0; i < lexed.value().size(); ++i) {
    Token t = lexed.value()[i];
    t.span = static_cast<SpanId>(i);
    out.push(std::move(t));
  }
  return out;
}

// `text` printed the way the printer writes it, so expected values can be
// written as ordinary source.
inline std::string canon(std::string_view text) {
  Result<TokenStream> lexed = lex(text);
  if (!lexed.ok()) return "<lex error: " + lexed.error().message + ">";
  return print(lexed.value());
}

inline std::string printed(const TokenStream& s) { return print(s); }

struct ParsedFn {
  TokenStream tokens;
  syntax::FnItem fn;
  std::string error;  // empty when parsing succeeded
};

inline ParsedFn parse_fn(std::string_view text) {
  ParsedFn p;
  p.tokens = lex_spanned(text);
  Result<syntax::FnItem> fn = syntax::parse_fn_item(p.tokens);
  if (fn.ok()) {
    p.fn = std::move(fn).value();
  } else {
    p.error = fn.error().message;
  }
  return p;
}

// What the macro `kind` writes for an attribute and an item given as text;
// the item's tokens get spans as lex_spanned gives them.
inline Result<TokenStream> expand_text(MacroKind kind, std::string_view attr,
                                       std::string_view item) {
  Result<TokenStream> a = lex(attr);
  if (!a.ok()) return stop("test: attribute does not lex: " + a.error().message);
  return expand(kind, a.value(), lex_spanned(item));
}

}  // namespace memoed::testing
