// A compact text form of token streams for table-driven tests:
// `id:x` ident, `raw:x` raw ident, `lit:1u8` literal, `p:+` alone punct,
// `pj:+` joint punct, delimiters as themselves (`<` and `>` for invisible
// groups).
#pragma once

#include <string>

#include "tokens/token.h"

namespace memoed::testing {

inline std::string dump(const TokenStream& s) {
  std::string out;
  for (const Token& t : s.tokens()) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case TokenKind::kIdent:
        out += t.raw ? "raw:" : "id:";
        out += t.text;
        break;
      case TokenKind::kLiteral:
        out += "lit:";
        out += t.text;
        break;
      case TokenKind::kPunct:
        out += t.joint ? "pj:" : "p:";
        out += t.punct;
        break;
      case TokenKind::kOpen:
        out += "([{<"[static_cast<int>(t.delim)];
        break;
      case TokenKind::kClose:
        out += ")]}>"[static_cast<int>(t.delim)];
        break;
    }
  }
  return out;
}

}  // namespace memoed::testing
