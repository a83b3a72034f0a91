/*
 * Turns Rust source text into a TokenStream with one cursor, pos_, that moves left to right. run()
 * alternates skip_trivia(), which drops blanks and plain comments and turns doc comments into
 * attribute tokens, with next_token(), which picks a scanner by the first character. Literals are
 * cut from the source between their start and pos_, and jointness is read at pos_, so a scanner
 * moves pos_ before it pushes these. delims_ and open_spans_ are pushed and popped together. lex()
 * gives all tokens one span, while lex_with_offsets() has span_ reset to the byte offset before
 * each next_token().
 */
#include "tokens/lexer.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tokens/literal.h"
#include "tokens/unicode.h"

namespace memoed {
namespace {

bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Also decides jointness in push_punct(), so a character added here changes both what is lexed as
// a punct and what joins the punct before it.
bool is_punct_char(char c) {
  switch (c) {
    case '~':
    case '!':
    case '@':
    case '#':
    case '$':
    case '%':
    case '^':
    case '&':
    case '*':
    case '-':
    case '=':
    case '+':
    case '|':
    case ';':
    case ':':
    case ',':
    case '.':
    case '<':
    case '>':
    case '/':
    case '?':
      return true;
    default:
      return false;
  }
}

// Rust's Pattern_White_Space beyond ASCII.
bool is_unicode_whitespace(char32_t c) {
  return c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}

char closing_char(Delimiter d) {
  switch (d) {
    case Delimiter::kParen:
      return ')';
    case Delimiter::kBracket:
      return ']';
    case Delimiter::kBrace:
      return '}';
    case Delimiter::kNone:
      break;
  }
  // Not reached from the lexer: next_token() pushes only the three delimiters that have a
  // spelling.
  return '?';
}

char opening_char(Delimiter d) {
  switch (d) {
    case Delimiter::kParen:
      return '(';
    case Delimiter::kBracket:
      return '[';
    case Delimiter::kBrace:
      return '{';
    case Delimiter::kNone:
      break;
  }
  return '?';
}

// One character for a message: itself when printable, else its code point.
std::string describe_char(char32_t c) {
  if (c >= 0x20 && c != 0x7F) return encode_utf8(std::u32string_view(&c, 1));
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  return buf;
}

// The lexer works on the source left to right with an explicit stack of open
// delimiters, so arbitrarily deep nesting costs no native stack.
class Lexer {
 public:
  Lexer(std::string_view src, SpanId span, bool offset_spans)
      : src_(src), span_(span), offset_spans_(offset_spans) {}

  Result<TokenStream> run() {
    if (!is_valid_utf8(src_)) return fail("source text is not valid UTF-8");
    out_.reserve(src_.size() / 4 + 8);  // about one token per four bytes
    while (true) {
      // Trivia is skipped before the end test, so a source may end in blanks or a comment.
      MEMOED_CHECK(skip_trivia());
      if (pos_ >= src_.size()) break;
      // Set after the trivia, so that it is the offset of the token and not of the blanks before
      // it.
      if (offset_spans_) span_ = static_cast<SpanId>(pos_);
      MEMOED_CHECK(next_token());
    }
    if (!delims_.empty()) {
      // Where the compiler reports it too: at the delimiter left open.
      return error_at(std::string("unclosed delimiter `") + opening_char(delims_.back()) + "`",
                      open_spans_.back());
    }
    // This moves out_ away, so a Lexer can run only once.
    return std::move(out_);
  }

 private:
  Diagnostic fail(std::string message) const { return error_at(std::move(message), span_); }

  // A NUL byte in the source reads the same as the end, so code that must tell them apart compares
  // pos_ with the size.
  char peek(size_t k = 0) const { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; }

  // substr throws when pos_ is past the end, so pos_ may be at most src_.size() here. A rest
  // shorter than `p` just compares unequal.
  bool starts_with(std::string_view p) const { return src_.substr(pos_, p.size()) == p; }

  // The scalar value at byte `at`, or 0 at the end. The source was checked
  // to be UTF-8 up front.
  char32_t code_point_at(size_t at, size_t* len = nullptr) const {
    if (at >= src_.size()) {
      if (len) *len = 0;
      return 0;
    }
    auto byte = static_cast<unsigned char>(src_[at]);
    if (byte < 0x80) {  // the common case: no decoding needed
      if (len) *len = 1;
      return byte;
    }
    size_t i = at;
    auto c = decode_utf8_at(src_, i);
    if (len) *len = i - at;
    return c ? *c : 0;
  }

  bool ident_start_at(size_t at) const {
    if (at >= src_.size()) return false;
    char32_t c = code_point_at(at);
    // `_` may continue an identifier by the Unicode tables but not start one, hence the separate
    // test.
    return c == '_' || is_xid_start(c);
  }

  // Byte index just past the identifier characters starting at `at`.
  size_t ident_end(size_t at) const {
    // Returns `at` unchanged when nothing there continues an identifier. Whether the first
    // character may start one is for the caller to check.
    while (at < src_.size()) {
      size_t len = 0;
      char32_t c = code_point_at(at, &len);
      if (!is_xid_continue(c)) break;
      at += len;
    }
    return at;
  }

  // Skips whitespace and comments; doc comments become tokens.
  Status skip_trivia() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++pos_;
        continue;
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        size_t len = 0;
        char32_t cp = code_point_at(pos_, &len);
        if (is_unicode_whitespace(cp)) {
          // The step is the encoded length: U+2028 takes three bytes.
          pos_ += len;
          continue;
        }
        return Unit{};
      }
      if (starts_with("//")) {
        MEMOED_CHECK(line_comment());
        continue;
      }
      if (starts_with("/*")) {
        MEMOED_CHECK(block_comment());
        continue;
      }
      return Unit{};
    }
    return Unit{};
  }

  Status line_comment() {
    size_t start = pos_;
    size_t end = src_.find('\n', pos_);
    if (end == std::string_view::npos) end = src_.size();
    // The newline stays unread; skip_trivia() takes it as a blank on its next round.
    pos_ = end;
    std::string_view text = src_.substr(start, end - start);
    // Exactly three slashes make a doc comment; a line of four or more is a plain one.
    bool outer = text.substr(0, 3) == "///" && text.substr(0, 4) != "////";
    bool inner = text.substr(0, 3) == "//!";
    if (!outer && !inner) return Unit{};
    std::string_view body = text.substr(3);
    // In a CRLF file the CR belongs to the line end: `/// a` followed by CRLF gives the body ` a`,
    // with its leading blank kept.
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    if (body.find('\r') != std::string_view::npos) {
      return fail("bare CR not allowed in doc-comment");
    }
    push_doc(body, inner);
    return Unit{};
  }

  Status block_comment() {
    size_t start = pos_;
    pos_ += 2;
    int depth = 1;
    while (pos_ < src_.size() && depth > 0) {
      if (starts_with("/*")) {
        ++depth;
        pos_ += 2;
      } else if (starts_with("*/")) {
        --depth;
        pos_ += 2;
      } else {
        ++pos_;
      }
    }
    std::string_view text = src_.substr(start, pos_ - start);
    bool inner = text.substr(0, 3) == "/*!";
    bool outer = text.substr(0, 3) == "/**" && text.substr(0, 4) != "/***" && text != "/**/";
    if (depth > 0) {
      return fail(inner || outer ? "unterminated block doc-comment" : "unterminated block comment");
    }
    if (!outer && !inner) return Unit{};
    std::string_view body = text.substr(3, text.size() - 5);
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\r' && (i + 1 >= body.size() || body[i + 1] != '\n')) {
        return fail("bare CR not allowed in block doc-comment");
      }
    }
    push_doc(body, inner);
    return Unit{};
  }

  // `#[doc = "text"]`, or `#![doc = "text"]` for an inner doc comment.
  void push_doc(std::string_view body, bool inner) {
    std::string text;
    text.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
      // CRLF becomes LF. The callers have already refused any other CR, so none reaches the
      // attribute's text.
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
      text.push_back(body[i]);
    }
    out_.push_punct('#', false, span_);
    if (inner) out_.push_punct('!', false, span_);
    out_.open(Delimiter::kBracket, span_);
    out_.push_ident("doc", span_);
    out_.push_punct('=', false, span_);
    out_.push_literal(string_literal(text), span_);
    out_.close();
  }

  // A punct is joint when the next character continues the operator, as in
  // `::` or `>>=`; a comment or blank in between, or a lifetime's quote, ends it.
  void push_punct(char c) {
    // pos_ is already past `c`. Any punct character counts, not only one that forms an operator:
    // in `x=&y` the `=` is joint to the `&`.
    bool joint =
        pos_ < src_.size() && is_punct_char(src_[pos_]) && !starts_with("//") && !starts_with("/*");
    out_.push_punct(c, joint, span_);
  }

  Status next_token() {
    char c = peek();
    if (c == '(' || c == '[' || c == '{') {
      Delimiter d = c == '('   ? Delimiter::kParen
                    : c == '[' ? Delimiter::kBracket
                               : Delimiter::kBrace;
      ++pos_;
      delims_.push_back(d);
      open_spans_.push_back(span_);
      out_.open(d, span_);
      return Unit{};
    }
    if (c == ')' || c == ']' || c == '}') {
      ++pos_;
      if (delims_.empty()) {
        return fail(std::string("unexpected closing delimiter `") + c + "`");
      }
      // Only the innermost open delimiter may be closed: in `([)` the `)` meets `[` on top of the
      // stack and is an error.
      if (closing_char(delims_.back()) != c) {
        return fail(std::string("mismatched closing delimiter `") + c + "` for `" +
                    opening_char(delims_.back()) + "`");
      }
      delims_.pop_back();
      open_spans_.pop_back();
      out_.close();
      return Unit{};
    }
    if (c == '"') return quoted_string(pos_, 1, "unterminated double quote string");
    if (c == '\'') return quote_or_lifetime();
    if (is_ascii_digit(c)) return number();
    if (is_punct_char(c)) {
      ++pos_;
      push_punct(c);
      return Unit{};
    }
    if (ident_start_at(pos_)) return ident_or_prefixed_literal();
    // Characters that start no token end up here, such as a backslash or a backtick outside a
    // literal.
    size_t len = 0;
    char32_t cp = code_point_at(pos_, &len);
    return fail("unknown start of token: " + describe_char(cp));
  }

  Status ident_or_prefixed_literal() {
    size_t start = pos_;
    size_t end = ident_end(pos_);
    std::string_view word = src_.substr(start, end - start);
    char next = end < src_.size() ? src_[end] : '\0';
    // Raw identifiers and raw strings both begin with `r#`, so the character after the `#`
    // decides, and this test must come first. `r#type` is pushed as `type` with the raw flag set,
    // without its prefix.
    if (word == "r" && next == '#' && ident_start_at(end + 1)) {
      size_t name_end = ident_end(end + 1);
      pos_ = name_end;
      push_ident(src_.substr(end + 1, name_end - end - 1), true);
      return Unit{};
    }
    // The whole word is compared, so `br"x"` is one literal while `bar"x"` is the identifier `bar`
    // followed by a string.
    if ((word == "r" || word == "br" || word == "cr") && (next == '"' || next == '#')) {
      return raw_string(start, end);
    }
    if (word == "b" && next == '"') {
      return quoted_string(start, 2, "unterminated double quote byte string");
    }
    if (word == "c" && next == '"') return quoted_string(start, 2, "unterminated C string");
    if (word == "b" && next == '\'') {
      // char_literal() expects pos_ on the quote; `start` stays at the `b`, so the prefix is part
      // of the literal's text.
      pos_ = end;
      return char_literal(start, "unterminated byte constant");
    }
    pos_ = end;
    push_ident(word, false);
    return Unit{};
  }

  void push_ident(std::string_view text, bool raw) { out_.push_ident(text, span_, raw); }

  void push_literal(size_t start) { out_.push_literal(src_.substr(start, pos_ - start), span_); }

  // Literals may carry a suffix such as `"text"suffix`; it is part of the token.
  void skip_suffix() {
    if (ident_start_at(pos_)) pos_ = ident_end(pos_);
  }

  // A string from `start` whose opening quote is `prefix_len - 1` bytes in.
  Status quoted_string(size_t start, size_t prefix_len, const char* unterminated) {
    pos_ = start + prefix_len;
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == '\\') {
        // Skipping the escaped character keeps `\"` from ending the string; escapes are not
        // checked further. After a backslash at the very end pos_ is one past the size, which ends
        // the loop and gives the error.
        pos_ += 2;
        continue;
      }
      if (c == '"') {
        ++pos_;
        skip_suffix();
        push_literal(start);
        return Unit{};
      }
      ++pos_;
    }
    return fail(unterminated);
  }

  // `r"..."`, `r#"..."#`, `br##"..."##`, `cr"..."`: `prefix_end` points at the
  // first `#` or the quote.
  Status raw_string(size_t start, size_t prefix_end) {
    size_t i = prefix_end;
    size_t hashes = 0;
    while (i < src_.size() && src_[i] == '#') {
      ++hashes;
      ++i;
    }
    if (i >= src_.size() || src_[i] != '"') {
      return fail("found invalid character; only `#` is allowed in raw string delimitation");
    }
    // The closing quote needs as many hashes as the opening one: in `r##"a"#b"##` the search is
    // for `"##`, so the `"#` after `a` is content. Backslashes have no meaning here.
    std::string terminator = "\"" + std::string(hashes, '#');
    size_t close = src_.find(terminator, i + 1);
    if (close == std::string_view::npos) return fail("unterminated raw string");
    pos_ = close + terminator.size();
    skip_suffix();
    push_literal(start);
    return Unit{};
  }

  // At a `'`: a char literal `'a'`, `'\n'`, or a lifetime/label `'a`.
  Status quote_or_lifetime() {
    size_t start = pos_;
    char next = peek(1);
    if (next == '\\') return char_literal(start, "unterminated character literal");
    if (pos_ + 1 < src_.size() && next != '\n') {
      size_t len = 0;
      code_point_at(pos_ + 1, &len);
      if (len == 0) len = 1;
      // A closing quote right after one character makes a char literal, so this comes before the
      // lifetime test: `'a'` is a literal, `'a` a lifetime. The character's byte length matters:
      // in `'é'` it is 2, and the quote is looked for at pos_ + 3.
      if (pos_ + 1 + len < src_.size() && src_[pos_ + 1 + len] == '\'') {
        return char_literal(start, "unterminated character literal");
      }
      if (ident_start_at(pos_ + 1)) {
        // Lifetime or label: `'` joint, then the name as an identifier.
        size_t name_start = pos_ + 1;
        bool raw = false;
        if (src_.substr(name_start, 2) == "r#" && ident_start_at(name_start + 2)) {
          name_start += 2;
          raw = true;
        }
        size_t name_end = ident_end(name_start);
        // A name that runs into a quote, as in `'ab'`, was meant as neither a lifetime nor a valid
        // char literal.
        if (name_end < src_.size() && src_[name_end] == '\'') {
          return fail("character literal may only contain one codepoint");
        }
        out_.push_punct('\'', true, span_);
        pos_ = name_end;
        push_ident(src_.substr(name_start, name_end - name_start), raw);
        return Unit{};
      }
    }
    // Reached when the quote is last in the source, stands before a line break, or is followed by
    // something that cannot start a name, as in `'+ `.
    return fail("unterminated character literal");
  }

  // A char or byte literal starting at `start`; pos_ is at its opening quote.
  Status char_literal(size_t start, const char* unterminated) {
    ++pos_;  // opening quote
    if (peek() == '\\') {
      pos_ += 2;
    } else {
      size_t len = 0;
      code_point_at(pos_, &len);
      pos_ += len == 0 ? 1 : len;
    }
    while (pos_ < src_.size() && src_[pos_] != '\'' && src_[pos_] != '\n') ++pos_;
    // The loop also stops at a line break, so a missing quote does not swallow the following
    // lines.
    if (pos_ >= src_.size() || src_[pos_] != '\'') return fail(unterminated);
    ++pos_;
    skip_suffix();
    push_literal(start);
    return Unit{};
  }

  // Whether the number about to be lexed is a tuple field, as in `x.0.1`:
  // the previous token is a single `.` (not part of `..`).
  bool after_field_dot() const {
    size_t n = out_.size();
    if (n == 0 || !out_[n - 1].is_punct('.')) return false;
    // In `0..1.5` the token before `1.5` is the second dot of `..`, whose first dot is joint, so
    // `1.5` is still read as a float.
    if (n >= 2 && out_[n - 2].is_punct('.') && out_[n - 2].joint) return false;
    return true;
  }

  Status number() {
    size_t start = pos_;
    // Handled apart from decimals because `e` is a digit in hex: `0x1e+2` is `0x1e`, `+` and `2`,
    // not a number with an exponent.
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
      bool hex = peek(1) == 'x';
      pos_ += 2;
      while (pos_ < src_.size() &&
             (src_[pos_] == '_' || (hex ? is_hex_digit(src_[pos_]) : is_ascii_digit(src_[pos_])))) {
        ++pos_;
      }
      skip_suffix();
      push_literal(start);
      return Unit{};
    }
    while (pos_ < src_.size() && (is_ascii_digit(src_[pos_]) || src_[pos_] == '_')) ++pos_;
    // In `x.0.1` the `0` follows a field dot and stops before the next dot, giving the tokens `0`,
    // `.` and `1` instead of the float `0.1`.
    if (!after_field_dot()) {
      // The dot is taken in `1.5` and in a bare `1.`, but left alone in the range `1..2` and the
      // method call `1.max(2)`.
      if (peek() == '.' && peek(1) != '.' && !ident_start_at(pos_ + 1)) {
        ++pos_;
        while (pos_ < src_.size() && (is_ascii_digit(src_[pos_]) || src_[pos_] == '_')) ++pos_;
      }
      if (peek() == 'e' || peek() == 'E') {
        size_t j = pos_ + 1;
        if (j < src_.size() && (src_[j] == '+' || src_[j] == '-')) ++j;
        while (j < src_.size() && src_[j] == '_') ++j;
        // pos_ moves only once a digit is found after the optional sign and underscores. `1e+5` is
        // taken whole; in `1em` the `em` is left for skip_suffix().
        if (j < src_.size() && is_ascii_digit(src_[j])) {
          pos_ = j;
          while (pos_ < src_.size() && (is_ascii_digit(src_[pos_]) || src_[pos_] == '_')) ++pos_;
        }
      }
    }
    skip_suffix();
    push_literal(start);
    return Unit{};
  }

  std::string_view src_;
  SpanId span_;
  bool offset_spans_;
  size_t pos_ = 0;
  TokenStream out_;
  std::vector<Delimiter> delims_;
  std::vector<SpanId> open_spans_;  // of each delimiter in `delims_`
};

}  // namespace

Result<TokenStream> lex(std::string_view source, SpanId span) {
  Lexer lexer(source, span, false);
  return lexer.run();
}

Result<TokenStream> lex_with_offsets(std::string_view source) {
  // Offsets serve as span ids, so the size limit keeps each of them below kCallSite and none can
  // be mistaken for it.
  if (source.size() >= kCallSite) return error_at("source text is too long", kCallSite);
  Lexer lexer(source, 0, true);
  return lexer.run();
}

}  // namespace memoed
