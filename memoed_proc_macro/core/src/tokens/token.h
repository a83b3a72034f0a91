// Token trees as one flat buffer.
//
// A TokenStream owns a vector of Tokens. A delimited group is a kOpen token,
// the group's contents, and a kClose token; the kOpen token knows how far away
// its kClose is, so a whole group can be skipped in O(1). Every token carries a
// 32-bit span handle into the bridge's table of input trees (kCallSite for
// tokens the expander writes itself), and tokens copied verbatim from the
// compiler's input remember which input entry they came from, so the bridge can
// hand the compiler's own tree back instead of rebuilding it.
//
// A token views its text in a TextArena (see text_arena.h), so tokens are
// trivially copyable and a stream is copied with one memcpy.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/span.h"
#include "tokens/token_buffer.h"

namespace memoed {

// Input entry a token was copied from, or kNoSource.
inline constexpr uint32_t kNoSource = 0xFFFFFFFFu;

enum class Delimiter : uint8_t { kParen, kBracket, kBrace, kNone };

enum class TokenKind : uint8_t { kIdent, kPunct, kLiteral, kOpen, kClose };

struct Token {
  TokenKind kind = TokenKind::kPunct;
  Delimiter delim = Delimiter::kNone;  // kOpen and kClose
  bool raw = false;                    // kIdent written `r#name`
  bool joint = false;                  // kPunct immediately followed by another punct
  bool opaque = false;                 // kOpen whose contents were not sent (function body)
  char punct = 0;                      // kPunct: one ASCII character
  std::string_view text;               // kIdent without `r#`; kLiteral as written
  SpanId span = kCallSite;
  // Input entry this token copies exactly. For kOpen it means the whole group,
  // contents included, is the input's group unchanged.
  uint32_t source = kNoSource;
  // kOpen: index distance to the matching kClose (at least 1).
  uint32_t close_offset = 0;

  bool is_ident(std::string_view s) const { return kind == TokenKind::kIdent && !raw && text == s; }
  bool is_punct(char c) const { return kind == TokenKind::kPunct && punct == c; }
  bool is_open(Delimiter d) const { return kind == TokenKind::kOpen && delim == d; }
};

static_assert(std::is_trivially_copyable_v<Token>);

class TokenStream {
 public:
  TokenStream() = default;
  // Out of line: the generators copy, move and drop streams at every step
  // and on every early return, and inline copies of these made them slow to
  // compile.
  TokenStream(const TokenStream& other);
  TokenStream(TokenStream&& other) noexcept;
  TokenStream& operator=(const TokenStream& other);
  TokenStream& operator=(TokenStream&& other) noexcept;
  ~TokenStream();

  std::span<const Token> tokens() const { return {tokens_.begin(), tokens_.size()}; }
  size_t size() const { return tokens_.size(); }
  bool empty() const { return tokens_.empty(); }
  const Token& operator[](size_t i) const { return tokens_[i]; }

  // Index one past the tree starting at `i` (a single token, or a whole group).
  size_t tree_end(size_t i) const {
    return tokens_[i].kind == TokenKind::kOpen ? i + tokens_[i].close_offset + 1 : i + 1;
  }

  // push_ident and push_literal copy `text` into the current arena.
  void push_ident(std::string_view text, SpanId span = kCallSite, bool raw = false);
  void push_punct(char c, bool joint = false, SpanId span = kCallSite);
  // Pushes `ops` such as "::" or "->" as joint puncts, the last one alone.
  void push_puncts(std::string_view ops, SpanId span = kCallSite);
  void push_literal(std::string_view text, SpanId span = kCallSite);
  // A new group around `inner`.
  void push_group(Delimiter d, const TokenStream& inner, SpanId span = kCallSite);
  // Appends tokens [begin, end) of `other`, which must hold whole trees.
  void append(const TokenStream& other, size_t begin, size_t end);
  void append(const TokenStream& other) { append(other, 0, other.size()); }

  // Low-level building, used by the lexer and the bridge decoder. Every open
  // must be matched by a close; close() fixes up the open's close_offset.
  void open(Delimiter d, SpanId span = kCallSite, uint32_t source = kNoSource);
  void close();
  // An empty group standing for one whose contents stayed with the compiler.
  void push_opaque(Delimiter d, SpanId span, uint32_t source);
  // `t.text` must already be in an arena.
  void push(const Token& t) { tokens_.push_back(t); }
  // Copies `t` in at the call site (templates are copied this way).
  void push_at_call_site(const Token& t) {
    tokens_.push_back(t);
    tokens_.back().span = kCallSite;
  }
  // Copies `close`, the close token of the group whose open token was pushed
  // at `open_index`, in at the call site and links the two.
  void push_close_of(size_t open_index, const Token& close) {
    push_at_call_site(close);
    tokens_[open_index].close_offset = static_cast<uint32_t>(tokens_.size() - 1 - open_index);
  }
  // The token pushed last, to adjust it in place.
  Token& last() { return tokens_.back(); }
  void reserve(size_t n) { tokens_.reserve(n); }
  size_t open_depth() const { return open_stack_.size(); }

 private:
  TokenBuffer<Token> tokens_;
  std::vector<size_t> open_stack_;
};

}  // namespace memoed
