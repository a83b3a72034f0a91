/*
 * Converts between the text of a literal token and the value it stands for, in both directions.
 * Reading begins by sorting a text into a kind from its first characters; the integer reader
 * relies on that sorting, while the string reader checks quotes and hashes itself and hands
 * non-raw bodies to the escape resolver. Malformed input comes back as an empty optional, not a
 * message. Writing strings works the other way, escaping what cannot stand as it is. No state is
 * kept between calls.
 */
#include "tokens/literal.h"

#include <cstdio>

#include "tokens/unicode.h"

namespace memoed {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// substr clamps to the length of `s`, so a text shorter than the prefix compares unequal and is
// never read past its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Whether a decimal literal (no base prefix) is a float: it has a fraction
// point, an exponent, or an `f32`/`f64` suffix.
bool decimal_is_float(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (is_ascii_digit(t[i]) || t[i] == '_')) ++i;
  if (i == t.size()) return false;
  if (t[i] == '.') return true;
  // An `e` counts as an exponent only if a digit follows the optional sign and underscores: `1e3`
  // and `1e_3` are floats, while a bare `1e` falls through to the suffix test.
  if (t[i] == 'e' || t[i] == 'E') {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    while (j < t.size() && t[j] == '_') ++j;
    if (j < t.size() && is_ascii_digit(t[j])) return true;
  }
  std::string_view suffix = t.substr(i);
  return suffix == "f32" || suffix == "f64" || suffix == "f16" || suffix == "f128";
}

// Resolves the escapes of the body of a (non-raw) string literal.
std::optional<std::string> unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    char c = body[i];
    if (c == '"') return std::nullopt;  // an unescaped quote ends the literal early
    if (c == '\r') {
      // Only CRLF line ends are allowed; they read as a newline.
      if (i + 1 < body.size() && body[i + 1] == '\n') {
        // Skips only the `\r`; the next pass copies the `\n`.
        ++i;
        continue;
      }
      return std::nullopt;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) return std::nullopt;
    char e = body[i + 1];
    // From here `i` is just past the escape letter, which is where each case starts reading its
    // operands.
    i += 2;
    switch (e) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '0':
        out.push_back('\0');
        break;
      case '\'':
        out.push_back('\'');
        break;
      case '"':
        out.push_back('"');
        break;
      case 'x': {
        if (i + 2 > body.size()) return std::nullopt;
        int hi = hex_value(body[i]);
        int lo = hex_value(body[i + 1]);
        // A first digit above 7 would give a byte over 0x7F, which is not a character by itself in
        // UTF-8. `\x41` gives 4 * 16 + 1 = 65, `A`.
        if (hi < 0 || lo < 0 || hi > 7) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      case 'u': {
        if (i >= body.size() || body[i] != '{') return std::nullopt;
        ++i;
        uint32_t value = 0;
        int digits = 0;
        while (i < body.size() && body[i] != '}') {
          if (body[i] == '_') {
            // Underscores may follow a digit but not come first.
            if (digits == 0) return std::nullopt;
            ++i;
            continue;
          }
          int h = hex_value(body[i]);
          // Stopping at six digits keeps `value` at or below 0xFFFFFF, so the multiplication
          // cannot wrap before the range check.
          if (h < 0 || digits == 6) return std::nullopt;
          value = value * 16 + static_cast<uint32_t>(h);
          ++digits;
          ++i;
        }
        if (i >= body.size() || digits == 0) return std::nullopt;
        ++i;  // '}'
        // Surrogates and values past 0x10FFFF are not Unicode scalar values and have no UTF-8
        // form.
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        append_utf8(out, static_cast<char32_t>(value));
        break;
      }
      case '\n':
      case '\r': {
        // Line continuation: the newline and the whitespace after it vanish.
        if (e == '\r') {
          if (i >= body.size() || body[i] != '\n') return std::nullopt;
          ++i;
        }
        while (i < body.size() &&
               (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) {
          ++i;
        }
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// Looks mainly at how the text opens, so a kind does not prove the literal is well formed; the
// functions that extract values make their own checks.
LiteralKind classify_literal(std::string_view t) {
  if (t.empty()) return LiteralKind::kVerbatim;
  char c = t[0];
  if (c == '"') return LiteralKind::kStr;
  if (c == '\'') return LiteralKind::kChar;
  if (c == 'r' && t.size() > 1 && (t[1] == '"' || t[1] == '#')) return LiteralKind::kStr;
  if (starts_with(t, "b\"") || starts_with(t, "br\"") || starts_with(t, "br#")) {
    return LiteralKind::kByteStr;
  }
  if (starts_with(t, "b'")) return LiteralKind::kByte;
  if (starts_with(t, "c\"") || starts_with(t, "cr\"") || starts_with(t, "cr#")) {
    return LiteralKind::kCStr;
  }
  if (!is_ascii_digit(c)) return LiteralKind::kVerbatim;
  if (t.size() > 1 && c == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) {
    return LiteralKind::kInt;
  }
  return decimal_is_float(t) ? LiteralKind::kFloat : LiteralKind::kInt;
}

std::optional<std::string> string_literal_value(std::string_view t) {
  // Needing two characters keeps a lone `"` from serving as both the opening and the closing
  // quote.
  if (t.size() >= 2 && t[0] == '"') {
    size_t close = t.size() - 1;
    if (t[close] != '"') return std::nullopt;
    return unescape(t.substr(1, close - 1));
  }
  if (t.size() >= 3 && t[0] == 'r') {
    // Counting starts at 1 to step over the `r`, which is subtracted again below. For `r##"a"##`,
    // 8 characters long, `hashes` becomes 2, `close` is 8 - 1 - 2 = 5, and the body is the one
    // character at index 4.
    size_t hashes = 1;
    while (hashes < t.size() && t[hashes] == '#') ++hashes;
    hashes -= 1;
    // r, hashes, quote ... quote, hashes
    if (t.size() < 3 + 2 * hashes || t[1 + hashes] != '"') return std::nullopt;
    size_t close = t.size() - 1 - hashes;
    if (t[close] != '"') return std::nullopt;
    for (size_t k = close + 1; k < t.size(); ++k) {
      if (t[k] != '#') return std::nullopt;
    }
    if (close < 2 + hashes) return std::nullopt;
    std::string_view body = t.substr(2 + hashes, close - (2 + hashes));
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
      out.push_back(body[i]);
    }
    return out;
  }
  return std::nullopt;
}

std::string string_literal(std::string_view content) {
  std::string out;
  out.reserve(content.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < content.size()) {
    // Printable ASCII other than the two escaped characters goes over as it
    // is, a whole run at a time (doc texts are mostly that).
    size_t plain_end = i;
    while (plain_end < content.size()) {
      unsigned char b = static_cast<unsigned char>(content[plain_end]);
      // Bytes from 0x80 up also end the run, so that they are checked as UTF-8 below.
      if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') break;
      ++plain_end;
    }
    if (plain_end > i) {
      out.append(content.substr(i, plain_end - i));
      i = plain_end;
      continue;
    }
    size_t start = i;
    auto c = decode_utf8_at(content, i);
    if (!c) {
      // Not UTF-8: the replacement character keeps the literal valid.
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Resuming one byte after the failed start guarantees progress and lets decoding pick up
      // again at the next valid character.
      i = start + 1;
      continue;
    }
    switch (*c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (*c < 0x20 || *c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(*c));
          out += buf;
        } else {
          out.append(content.substr(start, i - start));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::optional<IntValue> int_literal_value(std::string_view t) {
  if (classify_literal(t) != LiteralKind::kInt) return std::nullopt;
  int base = 10;
  size_t i = 0;
  if (t.size() > 1 && t[0] == '0') {
    switch (t[1]) {
      case 'x':
        base = 16;
        i = 2;
        break;
      case 'o':
        base = 8;
        i = 2;
        break;
      case 'b':
        base = 2;
        i = 2;
        break;
      // A leading zero without a base letter stays decimal, as in `0` or `0u8`.
      default:
        break;
    }
  }
  IntValue result;
  int digits = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '_') continue;
    // In base 16 the letters a to f are digits, so `0x1f32` is one number without a suffix. In
    // other bases the first letter ends the digits and starts the suffix.
    int d = base == 16 ? hex_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
    if (d < 0) break;
    if (d >= base) return std::nullopt;  // `0b102`, `0o8`
    ++digits;
    // Tested before multiplying, since the product itself could wrap. For 18446744073709551616 the
    // last digit is 6, the limit is 1844674407370955160 and the value so far ends in 161, so it
    // overflows; with a last digit of 5 the limit ends in 161 and it fits.
    if (result.value > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      result.overflow = true;
    }
    // After an overflow this wraps and `value` is no longer meaningful, but the loop goes on so
    // that later digits are still checked and the suffix is found.
    result.value = result.value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Rejects a prefix without digits, such as `0x` or `0b_`.
  if (digits == 0) return std::nullopt;
  std::string_view suffix = t.substr(i);
  if (!suffix.empty() && !is_identifier_text(suffix)) return std::nullopt;
  result.suffix = std::string(suffix);
  return result;
}

std::string int_literal(uint64_t value, std::string_view suffix) {
  std::string out = std::to_string(value);
  out.append(suffix);
  return out;
}

}  // namespace memoed
