// Helpers for the parser tests: lex a text with every token's span set to its
// own index, so a diagnostic's span names the token it points at.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/parser.h"
#include "tokens/lexer.h"
#include "tokens/printer.h"

namespace memoed::syntax::testing {

inline TokenStream lex_indexed(std::string_view text) {
  auto lexed = lex(text);
  EXPECT_TRUE(lexed.ok()) << "lexing failed: " << text;
  if (!lexed.ok()) return TokenStream{};
  TokenStream out;
  const TokenStream& s = lexed.value();
  for (size_t i = 0; i < s.size(); ++i) {
    Token t = s[i];
    t.span = static_cast<SpanId>(i);
    out.push(std::move(t));
  }
  return out;
}

// Lexes `text` in which `«` and `»` open and close invisible groups, as a
// macro_rules! fragment reaches a proc macro (`«'a»` for `$l:lifetime`).
// Token i gets the span i, group delimiters included.
inline TokenStream lex_grouped(std::string_view text) {
  std::string marked;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "«") == 0) {
      marked += " __open__ ";
      ++i;
    } else if (text.compare(i, 2, "»") == 0) {
      marked += " __close__ ";
      ++i;
    } else {
      marked += text[i];
    }
  }
  auto lexed = lex(marked);
  EXPECT_TRUE(lexed.ok()) << "lexing failed: " << text;
  TokenStream out;
  if (!lexed.ok()) return out;
  for (const Token& t : lexed.value().tokens()) {
    const auto span = static_cast<SpanId>(out.size());
    if (t.is_ident("__open__")) {
      out.open(Delimiter::kNone, span);
    } else if (t.is_ident("__close__")) {
      out.close();
    } else if (t.kind == TokenKind::kOpen) {
      out.open(t.delim, span);
    } else if (t.kind == TokenKind::kClose) {
      out.close();
    } else {
      Token copy = t;
      copy.span = span;
      out.push(std::move(copy));
    }
  }
  return out;
}

inline std::string text(const TokenStream& s, TokenRange r) { return print(s, r.begin, r.end); }

// `source` as the printer writes it, for comparing with printed ranges.
inline std::string norm(std::string_view source) {
  auto lexed = lex(source);
  return lexed.ok() ? print(lexed.value()) : "<does not lex>";
}

inline std::string token_text(const TokenStream& s, SpanId span) {
  if (span == kCallSite) return "<call site>";
  if (span >= s.size()) return "<out of range>";
  return print_compact(s, span, span + 1);
}

}  // namespace memoed::syntax::testing
