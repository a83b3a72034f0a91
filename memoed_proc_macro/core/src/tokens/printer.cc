#include "tokens/printer.h"

namespace memoed {
namespace {

const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::kParen:
      return "(";
    case Delimiter::kBracket:
      return "[";
    case Delimiter::kBrace:
      return "{";
    case Delimiter::kNone:
      break;
  }
  return "";
}

const char* close_text(Delimiter d) {
  switch (d) {
    case Delimiter::kParen:
      return ")";
    case Delimiter::kBracket:
      return "]";
    case Delimiter::kBrace:
      return "}";
    case Delimiter::kNone:
      break;
  }
  return "";
}

void append_token(std::string& out, const Token& t) {
  switch (t.kind) {
    case TokenKind::kIdent:
      if (t.raw) out += "r#";
      out += t.text;
      break;
    case TokenKind::kPunct:
      out.push_back(t.punct);
      break;
    case TokenKind::kLiteral:
      out += t.text;
      break;
    case TokenKind::kOpen:
      out += open_text(t.delim);
      break;
    case TokenKind::kClose:
      out += close_text(t.delim);
      break;
  }
}

// Whether a joint punct may be written against the next token without
// changing how the text lexes: `/` before `/` or `*` would open a comment.
bool can_glue(const Token& punct, const Token& next) {
  if (punct.punct == '/' && (next.is_punct('/') || next.is_punct('*'))) return false;
  return true;
}

// Index one past the group closing at or after `i` when `i` opens an opaque
// group; such a group prints as `{ ... }`.
size_t skip_opaque(const TokenStream& s, size_t i, size_t end) {
  size_t close = i + s[i].close_offset;
  return close < end ? close + 1 : end;
}

}  // namespace

std::string print(const TokenStream& s, size_t begin, size_t end) {
  std::string out;
  if (end > s.size()) end = s.size();
  bool glue_next = true;  // no blank before the first token
  size_t i = begin;
  while (i < end) {
    const Token& t = s[i];
    // Invisible groups have no text of their own; their contents print.
    if ((t.kind == TokenKind::kOpen || t.kind == TokenKind::kClose) &&
        t.delim == Delimiter::kNone && !t.opaque) {
      ++i;
      continue;
    }
    if (!glue_next) out.push_back(' ');
    if (t.kind == TokenKind::kOpen && t.opaque) {
      out += "{ ... }";
      glue_next = false;
      i = skip_opaque(s, i, end);
      continue;
    }
    append_token(out, t);
    glue_next = false;
    if (t.kind == TokenKind::kPunct && t.joint) {
      size_t n = i + 1;
      while (n < end && (s[n].kind == TokenKind::kOpen || s[n].kind == TokenKind::kClose) &&
             s[n].delim == Delimiter::kNone && !s[n].opaque) {
        ++n;
      }
      glue_next = n < end && can_glue(t, s[n]);
    }
    ++i;
  }
  return out;
}

std::string print(const TokenStream& s) { return print(s, 0, s.size()); }

std::string print_compact(const TokenStream& s, size_t begin, size_t end) {
  std::string out;
  if (end > s.size()) end = s.size();
  size_t i = begin;
  while (i < end) {
    const Token& t = s[i];
    if (t.kind == TokenKind::kOpen && t.opaque) {
      out += "{...}";
      i = skip_opaque(s, i, end);
      continue;
    }
    append_token(out, t);
    ++i;
  }
  return out;
}

}  // namespace memoed
