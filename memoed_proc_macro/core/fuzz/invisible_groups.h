// Invisible groups in fuzz inputs. Text cannot spell them, yet every
// function a macro_rules! macro writes reaches the core with them, so the
// byte 0x01 opens one and 0x02 closes it: lex_with_groups() lexes the text
// with those bytes as markers and rebuilds the stream with real groups. A
// close marker that would cross a delimiter is dropped, and groups still
// open are closed with the delimiter around them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "tokens/lexer.h"
#include "tokens/token.h"

namespace memoed::fuzz {

inline Result<TokenStream> lex_with_groups(std::string_view text) {
  std::string marked;
  marked.reserve(text.size());
  for (char c : text) {
    if (c == '\x01') {
      marked += " __fuzz_open__ ";
    } else if (c == '\x02') {
      marked += " __fuzz_close__ ";
    } else {
      marked += c;
    }
  }
  Result<TokenStream> lexed = lex(marked);
  if (!lexed.ok()) return lexed;
  TokenStream out;
  std::vector<bool> invisible;  // per open group, innermost last
  for (const Token& t : lexed.value().tokens()) {
    const auto span = static_cast<SpanId>(out.size());
    if (t.is_ident("__fuzz_open__")) {
      out.open(Delimiter::kNone, span);
      invisible.push_back(true);
    } else if (t.is_ident("__fuzz_close__")) {
      if (!invisible.empty() && invisible.back()) {
        out.close();
        invisible.pop_back();
      }
    } else if (t.kind == TokenKind::kOpen) {
      out.open(t.delim, span);
      invisible.push_back(false);
    } else if (t.kind == TokenKind::kClose) {
      while (!invisible.empty() && invisible.back()) {
        out.close();
        invisible.pop_back();
      }
      out.close();
      if (!invisible.empty()) invisible.pop_back();
    } else {
      Token copy = t;
      copy.span = span;
      out.push(std::move(copy));
    }
  }
  while (!invisible.empty()) {
    out.close();
    invisible.pop_back();
  }
  return out;
}

}  // namespace memoed::fuzz
