#include "abi/wire.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "abi/repeats.h"
#include "memoed/abi.h"
#include "tokens/text_arena.h"

namespace memoed {

OutputBytes OutputBytes::allocate(size_t size) {
  auto* data = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (data == nullptr) throw std::bad_alloc();
  return OutputBytes(data, size);
}

namespace {

// An output too long for the format's 32-bit text offsets.
class OutputTooLong : public std::exception {
 public:
  const char* what() const noexcept override { return "memoed: output text too long"; }
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t len) : data_(data), len_(len) {}
  bool done() const { return pos_ >= len_; }
  bool u8(uint8_t& v) {
    if (len_ - pos_ < 1) return false;
    v = data_[pos_++];
    return true;
  }
  bool u32(uint32_t& v) {
    if (len_ - pos_ < 4) return false;
    v = static_cast<uint32_t>(data_[pos_]) | static_cast<uint32_t>(data_[pos_ + 1]) << 8 |
        static_cast<uint32_t>(data_[pos_ + 2]) << 16 | static_cast<uint32_t>(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  // Stores the text in the current arena: the tokens may outlive the buffer.
  bool text(std::string_view& s) {
    uint32_t n = 0;
    if (!u32(n) || len_ - pos_ < n) return false;
    s = store_text({reinterpret_cast<const char*>(data_ + pos_), n});
    pos_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t len_;
  size_t pos_ = 0;
};

Delimiter delimiter_from(uint8_t d) {
  switch (d) {
    case MEMOED_DELIM_PAREN:
      return Delimiter::kParen;
    case MEMOED_DELIM_BRACKET:
      return Delimiter::kBracket;
    case MEMOED_DELIM_BRACE:
      return Delimiter::kBrace;
    default:
      return Delimiter::kNone;
  }
}

// The token model numbers its delimiters as the interface does.
static_assert(static_cast<uint8_t>(Delimiter::kParen) == MEMOED_DELIM_PAREN &&
              static_cast<uint8_t>(Delimiter::kBracket) == MEMOED_DELIM_BRACKET &&
              static_cast<uint8_t>(Delimiter::kBrace) == MEMOED_DELIM_BRACE &&
              static_cast<uint8_t>(Delimiter::kNone) == MEMOED_DELIM_NONE);
uint8_t delimiter_byte(Delimiter d) { return static_cast<uint8_t>(d); }

// Collects the output entries and the text they point into, laid out as the
// bridge reads them (see include/memoed/abi.h), in the one buffer that goes
// to the bridge. It is sized once, for the most a stream can need: no stream
// has more entries than tokens, and no token more text than its own and three
// characters. The text is written behind room for every entry and moved up
// behind the entries actually written when the buffer is taken.
class Writer {
 public:
  Writer(size_t tokens, size_t text_bound)
      : text_base_(kHeader + tokens * sizeof(memoed_output_entry)),
        bytes_(OutputBytes::allocate(text_base_ + text_bound)),
        entries_(reinterpret_cast<memoed_output_entry*>(bytes_.data() + kHeader)),
        text_(reinterpret_cast<char*>(bytes_.data() + text_base_)) {
    last_repeats_.reserve(8);
  }

  void entry(uint8_t tag, uint32_t span, uint8_t detail = 0, uint8_t flag = 0) {
    entries_[count_++] = {tag, detail, flag, 0, span, 0, 0};
  }
  void entry_with_text(uint8_t tag, uint32_t span, std::string_view text, uint8_t detail = 0) {
    uint32_t start = text_offset();
    std::memcpy(text_ + text_len_, text.data(), text.size());
    text_len_ += text.size();
    entries_[count_++] = {tag, detail, 0, 0, span, start, text_offset() - start};
  }
  // A text run is written straight into the text, then closed with its entry.
  char* text_end() { return text_ + text_len_; }
  uint32_t text_offset() const { return static_cast<uint32_t>(text_len_); }
  void text_run_to(char* end) {
    uint32_t start = text_offset();
    text_len_ = static_cast<size_t>(end - text_);
    entries_[count_++] = {uint8_t{MEMOED_OUT_TEXT_RUN}, 0, 0, 0, kCallSite, start,
                          text_offset() - start};
  }

  // The entry the next call writes.
  uint32_t next_entry() const { return static_cast<uint32_t>(count_); }
  // Writes the piece that entry `original` (an open or a text run) starts
  // once more, and marks the original to be kept for it.
  void repeat(uint32_t original) {
    entries_[original].flag = 1;
    bool seen = false;
    for (auto& [piece, last] : last_repeats_) {
      if (piece == original) {
        last = next_entry();
        seen = true;
        break;
      }
    }
    if (!seen) last_repeats_.emplace_back(original, next_entry());
    entries_[count_++] = {uint8_t{MEMOED_OUT_REPEAT}, 0, 0, 0, original, 0, 0};
  }

  OutputBytes take() && {
    // The last repeat of a piece may take the kept piece instead of a clone.
    for (const auto& [original, last] : last_repeats_) entries_[last].detail = 1;
    uint32_t header[2] = {static_cast<uint32_t>(count_), text_offset()};
    std::memcpy(bytes_.data(), header, sizeof header);
    size_t text_start = kHeader + count_ * sizeof(memoed_output_entry);
    if (text_len_ != 0) std::memmove(bytes_.data() + text_start, text_, text_len_);
    bytes_.shrink_to(text_start + text_len_);
    return std::move(bytes_);
  }

 private:
  static constexpr size_t kHeader = 2 * sizeof(uint32_t);
  size_t text_base_;
  OutputBytes bytes_;
  memoed_output_entry* entries_;
  size_t count_ = 0;
  char* text_;
  size_t text_len_ = 0;
  // For each repeated piece, its first entry and that of its last repeat.
  std::vector<std::pair<uint32_t, uint32_t>> last_repeats_;
};

}  // namespace

std::optional<TokenStream> decode_input(const uint8_t* data, size_t len) {
  TokenStream stream;
  Reader r(data, len);
  while (!r.done()) {
    uint8_t tag = 0;
    uint32_t index = 0;
    if (!r.u8(tag)) return std::nullopt;
    if (tag == MEMOED_IN_CLOSE) {
      if (stream.open_depth() == 0) return std::nullopt;
      stream.close();
      continue;
    }
    if (!r.u32(index)) return std::nullopt;
    Token t;
    t.span = index;
    t.source = index;
    switch (tag) {
      case MEMOED_IN_OPEN:
      case MEMOED_IN_OPAQUE: {
        uint8_t d = 0;
        if (!r.u8(d)) return std::nullopt;
        if (tag == MEMOED_IN_OPAQUE) {
          stream.push_opaque(delimiter_from(d), index, index);
        } else {
          stream.open(delimiter_from(d), index, index);
        }
        continue;
      }
      case MEMOED_IN_IDENT: {
        uint8_t raw = 0;
        if (!r.u8(raw) || !r.text(t.text)) return std::nullopt;
        t.kind = TokenKind::kIdent;
        t.raw = raw != 0;
        break;
      }
      case MEMOED_IN_PUNCT: {
        uint8_t c = 0;
        uint8_t joint = 0;
        if (!r.u8(c) || !r.u8(joint)) return std::nullopt;
        t.kind = TokenKind::kPunct;
        t.punct = static_cast<char>(c);
        t.joint = joint != 0;
        break;
      }
      case MEMOED_IN_LITERAL:
        if (!r.text(t.text)) return std::nullopt;
        t.kind = TokenKind::kLiteral;
        break;
      default:
        return std::nullopt;
    }
    stream.push(t);
  }
  if (stream.open_depth() != 0) return std::nullopt;
  return stream;
}

namespace {

// Which trees are made only of tokens the expander wrote at the call site, so
// they can travel as source text. Invisible groups cannot be written as text
// and never qualify. A running count of the tokens that cannot answers this
// for any tree in O(1); a group's close token carries its open's span, source
// and flags, so both ends count alike. The same pass bounds the output text.
class CallSiteTrees {
 public:
  explicit CallSiteTrees(const TokenStream& stream) : stream_(stream), before_(stream.size() + 1) {
    uint32_t count = 0;
    size_t text = 0;
    for (size_t i = 0; i < stream.size(); ++i) {
      before_[i] = count;
      const Token& t = stream[i];
      // Bitwise rather than short-circuit: this runs for every token. Both
      // "no source" and "call site" are all ones, so one test covers both.
      static_assert(kNoSource == kCallSite);
      const bool group = t.kind >= TokenKind::kOpen;
      const bool invisible = (t.delim == Delimiter::kNone) | t.opaque;
      count += ((t.source & t.span) != kCallSite) | (group & invisible);
      text += t.text.size();
    }
    before_[stream.size()] = count;
    text += 3 * stream.size();
    if (text > UINT32_MAX) throw OutputTooLong();
    text_bound_ = text;
  }

  // Whether the tree starting at token `i` can travel as text.
  bool plain(size_t i) const { return before_[stream_.tree_end(i)] == before_[i]; }
  size_t text_bound() const { return text_bound_; }

 private:
  const TokenStream& stream_;
  std::vector<uint32_t> before_;
  size_t text_bound_ = 0;
};

char open_char(Delimiter d) {
  return d == Delimiter::kParen ? '(' : d == Delimiter::kBracket ? '[' : '{';
}

char close_char(Delimiter d) {
  return d == Delimiter::kParen ? ')' : d == Delimiter::kBracket ? ']' : '}';
}

// Whether token `b`, written right after `a`, needs a blank in between to
// lex as the same tokens with the same spacing. Puncts fuse with a punct that
// follows (a joint one is written that way on purpose); words fuse with words
// and literals; a word before `#`, `'` or a literal would make a raw
// identifier, a prefixed literal or a reserved prefix; `#` before a string is
// reserved in newer editions; a literal before a word, `.`, `'` or `#` could
// take it as a suffix or a fraction. Delimiters never fuse with anything.
bool needs_blank(const Token& a, const Token& b) {
  switch (a.kind) {
    case TokenKind::kOpen:
    case TokenKind::kClose:
      return false;
    case TokenKind::kPunct:
      if (a.joint) return false;
      return b.kind == TokenKind::kPunct || (a.punct == '#' && b.kind == TokenKind::kLiteral);
    case TokenKind::kIdent:
      return b.kind == TokenKind::kIdent || b.kind == TokenKind::kLiteral || b.is_punct('#') ||
             b.is_punct('\'');
    case TokenKind::kLiteral:
      if (b.kind == TokenKind::kOpen || b.kind == TokenKind::kClose) return false;
      return b.kind != TokenKind::kPunct || b.punct == '.' || b.punct == '\'' || b.punct == '#';
  }
  return true;
}

// Writes tokens [begin, end) as source text at `out`, with a blank only where
// two tokens would otherwise fuse (the compiler hashes and lexes every byte);
// returns the end of what it wrote. (Appending a character at a time to a
// string cost more than all the rest of the encoding.)
char* write_source_text(const TokenStream& stream, size_t begin, size_t end, char* out) {
  for (size_t i = begin; i < end; ++i) {
    const Token& t = stream[i];
    switch (t.kind) {
      case TokenKind::kIdent:
        if (t.raw) {
          *out++ = 'r';
          *out++ = '#';
        }
        [[fallthrough]];
      case TokenKind::kLiteral:
        std::memcpy(out, t.text.data(), t.text.size());
        out += t.text.size();
        break;
      case TokenKind::kPunct:
        *out++ = t.punct;
        break;
      case TokenKind::kOpen:
        *out++ = open_char(t.delim);
        break;
      case TokenKind::kClose:
        *out++ = close_char(t.delim);
        break;
    }
    if (i + 1 < end && needs_blank(t, stream[i + 1])) *out++ = ' ';
  }
  return out;
}

}  // namespace

OutputBytes encode_output_bytes(const TokenStream& stream, size_t min_text_run) {
  CallSiteTrees trees(stream);
  Writer w(stream.size(), trees.text_bound());
  Repeats repeats;
  size_t i = 0;
  while (i < stream.size()) {
    const Token& t = stream[i];
    if (t.kind != TokenKind::kClose && trees.plain(i)) {
      // Extend the run over following call-site trees of the same group.
      size_t end = stream.tree_end(i);
      size_t last = i;
      while (end < stream.size() && stream[end].kind != TokenKind::kClose && trees.plain(end)) {
        last = end;
        end = stream.tree_end(end);
      }
      // Text cannot say that its last punct joins the token after the run.
      if (stream[last].kind == TokenKind::kPunct && stream[last].joint) end = last;
      if (end - i >= min_text_run) {
        if (std::optional<uint32_t> earlier = repeats.find_run(stream, i, end)) {
          w.repeat(*earlier);
        } else {
          repeats.add_run(i, end, w.next_entry());
          w.text_run_to(write_source_text(stream, i, end, w.text_end()));
        }
        i = end;
        continue;
      }
    }
    if (t.source != kNoSource && t.kind != TokenKind::kClose) {
      w.entry(MEMOED_OUT_REUSE, t.source);
      i = stream.tree_end(i);
      continue;
    }
    switch (t.kind) {
      case TokenKind::kOpen:
        if (std::optional<uint32_t> earlier = repeats.find_group(stream, i)) {
          w.repeat(*earlier);
          i = stream.tree_end(i);
          continue;
        }
        repeats.add_group(i, w.next_entry());
        w.entry(MEMOED_OUT_OPEN, t.span, delimiter_byte(t.delim));
        break;
      case TokenKind::kClose:
        w.entry(MEMOED_OUT_CLOSE, kCallSite);
        break;
      case TokenKind::kIdent:
        w.entry_with_text(MEMOED_OUT_IDENT, t.span, t.text, t.raw ? 1 : 0);
        break;
      case TokenKind::kPunct:
        w.entry(MEMOED_OUT_PUNCT, t.span, static_cast<uint8_t>(t.punct), t.joint ? 1 : 0);
        break;
      case TokenKind::kLiteral:
        w.entry_with_text(MEMOED_OUT_LITERAL, t.span, t.text);
        break;
    }
    ++i;
  }
  return std::move(w).take();
}

std::vector<uint8_t> encode_output(const TokenStream& stream, size_t min_text_run) {
  OutputBytes bytes = encode_output_bytes(stream, min_text_run);
  return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

}  // namespace memoed
