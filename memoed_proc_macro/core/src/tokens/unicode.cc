/*
 * Classifies characters for identifiers by binary search in sorted tables, converts between UTF-8
 * and scalar values, and upper-cases text. Non-ASCII bytes are decoded by one strict step, which
 * moves the caller's byte index past a valid sequence and leaves it alone on failure; the loops
 * that validate, decode and upper-case whole texts rely on that. Encoding one value is the reverse
 * step, shared by whole-text encoding and upper-casing. The searches work only while the included
 * tables stay in ascending order.
 */
#include "tokens/unicode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>  // also std::size, without <iterator>

namespace memoed {
namespace {

// Both ends belong to the range. A table of these must be ascending and free of overlaps, because
// a lookup tests a single candidate range.
struct CodeRange {
  char32_t lo;
  char32_t hi;
};

// The full upper-case mapping of one scalar value: up to three values, unused
// slots zero.
struct UpperMapping {
  char32_t from;
  char32_t to[3];
};

#include "tokens/unicode_tables.inc"

// The index of the first entry of a sorted `table` for which `before` is
// false (std::partition_point: the searches of <algorithm> would bring that
// header into the unit this file is built in, a quarter of its headers'
// compile).
template <class Entry, size_t N, class Before>
size_t first_not_before(const Entry (&table)[N], Before before) {
  // Entries below `lo` satisfy `before` and entries from `hi` on do not; the gap shrinks each
  // round until the two meet. If all entries satisfy it the result is N, which is not a valid
  // index, so callers check before reading.
  size_t lo = 0;
  size_t hi = N;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (before(table[mid])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

template <size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t c) {
  // The ranges starting at or before `c`; the last of them may hold it.
  size_t after = first_not_before(table, [c](const CodeRange& r) { return r.lo <= c; });
  // With ranges 10..20 and 30..40, the value 25 gives after = 1 and fails against 20; the value 5
  // gives after = 0, where there is no earlier range to read.
  return after > 0 && c <= table[after - 1].hi;
}

}  // namespace

bool is_xid_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return in_ranges(kXidStart, c);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return in_ranges(kXidContinue, c);
}

std::optional<char32_t> decode_utf8_at(std::string_view s, size_t& i) {
  if (i >= s.size()) return std::nullopt;
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len;
  char32_t c;
  // The smallest value that needs this length. It exposes overlong forms: C0 80 decodes to 0,
  // which is below 0x80 and is refused.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - i < len) return std::nullopt;
  for (size_t k = 1; k < len; ++k) {
    uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9,
    // `é`.
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += len;
  return c;
}

bool is_valid_utf8(std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++i;
    } else if (!decode_utf8_at(utf8, i)) {
      return false;
    }
  }
  return true;
}

std::optional<std::u32string> decode_utf8(std::string_view utf8) {
  std::u32string out;
  size_t i = 0;
  while (i < utf8.size()) {
    auto c = decode_utf8_at(utf8, i);
    if (!c) return std::nullopt;
    out.push_back(*c);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::string to_upper(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    size_t start = i;
    auto c = decode_utf8_at(utf8, i);
    if (!c) {
      // Not UTF-8: keep the byte as it is rather than lose it.
      out.push_back(utf8[start]);
      // The failed decode left `i` at `start`, so without this step the loop would never end.
      i = start + 1;
      continue;
    }
    if (*c < 0x80) {
      char ch = static_cast<char>(*c);
      out.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
      continue;
    }
    const char32_t from = *c;
    size_t at = first_not_before(kUpper, [from](const UpperMapping& m) { return m.from < from; });
    // The end test must come first, since `at` may be one past the last entry.
    if (at == std::size(kUpper) || kUpper[at].from != from) {
      out.append(utf8.substr(start, i - start));
      continue;
    }
    for (char32_t m : kUpper[at].to) {
      if (m != 0) append_utf8(out, m);
    }
  }
  return out;
}

bool is_identifier_text(std::string_view text) {
  auto decoded = decode_utf8(text);
  if (!decoded || decoded->empty()) return false;
  const std::u32string& s = *decoded;
  if (s == U"_") return false;
  // `is_xid_start` refuses `_`, so a leading underscore is let through here.
  if (s[0] != U'_' && !is_xid_start(s[0])) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    if (!is_xid_continue(s[i])) return false;
  }
  return true;
}

}  // namespace memoed
