// Test helpers for the argument readers: attribute streams whose every token
// has its own span (its index), and descriptions of what an error covers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "tokens/lexer.h"
#include "tokens/token.h"

namespace memoed::args::testing {

// Lexes `source` and gives token i the span i.
inline TokenStream spanned(std::string_view source) {
  Result<TokenStream> lexed = lex(source);
  TokenStream out;
  if (!lexed.ok()) return out;
  const TokenStream& in = lexed.value();
  for (size_t i = 0; i < in.size(); ++i) {
    Token t = in[i];
    t.span = static_cast<SpanId>(i);
    out.push(std::move(t));
  }
  return out;
}

inline std::string token_text(const Token& t) {
  static constexpr std::string_view kOpens = "([{";
  static constexpr std::string_view kCloses = ")]}";
  switch (t.kind) {
    case TokenKind::kIdent:
      return (t.raw ? "r#" : "") + std::string(t.text);
    case TokenKind::kLiteral:
      return std::string(t.text);
    case TokenKind::kPunct:
      return std::string(1, t.punct);
    case TokenKind::kOpen:
      return t.delim == Delimiter::kNone ? "<none>"
                                         : std::string(1, kOpens[static_cast<int>(t.delim)]);
    case TokenKind::kClose:
      return t.delim == Delimiter::kNone ? "</none>"
                                         : std::string(1, kCloses[static_cast<int>(t.delim)]);
  }
  return "?";
}

inline std::string span_text(const TokenStream& s, SpanId span) {
  if (span == kCallSite) return "call site";
  if (span >= s.size()) return "<bad span>";
  return token_text(s[span]);
}

// "message @ first..last", or "message @ token" when both ends are the same.
inline std::string describe(const TokenStream& s, const Diagnostic& d) {
  std::string out = d.message + " @ " + span_text(s, d.start);
  if (d.end != d.start) out += ".." + span_text(s, d.end);
  return out;
}

inline std::vector<std::string> describe(const TokenStream& s, const std::vector<Diagnostic>& ds) {
  std::vector<std::string> out;
  for (const Diagnostic& d : ds) out.push_back(describe(s, d));
  return out;
}

}  // namespace memoed::args::testing
