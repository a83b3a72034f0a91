/*
 * Builds flat token streams by appending at the end, in two ways: whole tokens and groups in one
 * call, or an open and a later close paired through a stack of open positions. Either way the open
 * token ends up holding the distance to its close. Identifier and literal text is copied through
 * store_text, so the arena current at the push must outlive the tokens.
 */
#include "tokens/token.h"

#include <cstddef>

#include "tokens/text_arena.h"

namespace memoed {

TokenStream::TokenStream(const TokenStream& other) = default;
TokenStream::TokenStream(TokenStream&& other) noexcept = default;
TokenStream& TokenStream::operator=(const TokenStream& other) = default;
TokenStream& TokenStream::operator=(TokenStream&& other) noexcept = default;
TokenStream::~TokenStream() = default;

void TokenStream::push_ident(std::string_view text, SpanId span, bool raw) {
  Token& t = tokens_.emplace_back();
  t.kind = TokenKind::kIdent;
  t.text = store_text(text);
  t.span = span;
  t.raw = raw;
}

void TokenStream::push_punct(char c, bool joint, SpanId span) {
  Token& t = tokens_.emplace_back();
  t.kind = TokenKind::kPunct;
  t.punct = c;
  t.joint = joint;
  t.span = span;
}

void TokenStream::push_puncts(std::string_view ops, SpanId span) {
  for (size_t i = 0; i < ops.size(); ++i) {
    // "->" gives a joint '-' and then a '>' that is not joint; an empty `ops` pushes nothing.
    push_punct(ops[i], i + 1 < ops.size(), span);
  }
}

void TokenStream::push_literal(std::string_view text, SpanId span) {
  Token& t = tokens_.emplace_back();
  t.kind = TokenKind::kLiteral;
  t.text = store_text(text);
  t.span = span;
}

void TokenStream::push_group(Delimiter d, const TokenStream& inner, SpanId span) {
  // Linked directly: the group is whole here, so no open needs remembering.
  size_t open_index = tokens_.size();
  Token& open = tokens_.emplace_back();
  open.kind = TokenKind::kOpen;
  open.delim = d;
  open.span = span;
  append(inner);
  Token& close = tokens_.emplace_back();
  close.kind = TokenKind::kClose;
  close.delim = d;
  close.span = span;
  // Reached by index, since the pushes above may have moved the array. With the open at 0 and two
  // inner tokens, the offset is 4 - 1 - 0 = 3.
  tokens_[open_index].close_offset = static_cast<uint32_t>(tokens_.size() - 1 - open_index);
}

void TokenStream::append(const TokenStream& other, size_t begin, size_t end) {
  // close_offset is a distance, so groups copied whole stay linked at their new position.
  tokens_.append(other.tokens_.begin() + begin, end - begin);
}

void TokenStream::open(Delimiter d, SpanId span, uint32_t source) {
  open_stack_.push_back(tokens_.size());
  Token& t = tokens_.emplace_back();
  t.kind = TokenKind::kOpen;
  t.delim = d;
  t.span = span;
  t.source = source;
}

void TokenStream::close() {
  // An unmatched close is a caller bug; ignore it rather than corrupt memory.
  if (open_stack_.empty()) return;
  size_t open_index = open_stack_.back();
  open_stack_.pop_back();
  // The close is not pushed yet, so size() is the index it will get: an empty group opened at 4
  // gives 5 - 4 = 1.
  tokens_[open_index].close_offset = static_cast<uint32_t>(tokens_.size() - open_index);
  // emplace_back may move the tokens: read the open one only afterwards.
  Token& t = tokens_.emplace_back();
  const Token& opening = tokens_[open_index];
  t.kind = TokenKind::kClose;
  t.delim = opening.delim;
  t.span = opening.span;
  t.source = opening.source;
}

void TokenStream::push_opaque(Delimiter d, SpanId span, uint32_t source) {
  open(d, span, source);
  // back() is the open here and the close after close(), so both ends get the flag.
  tokens_.back().opaque = true;
  close();
  tokens_.back().opaque = true;
}

}  // namespace memoed
