#include "tokens/unicode.h"

#include <algorithm>
#include <cstdint>
#include <string_view>  // also std::size, without <iterator>

namespace memoed {
namespace {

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

template <size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t c) {
  const CodeRange* end = table + N;
  const CodeRange* it =
      std::upper_bound(table, end, c, [](char32_t v, const CodeRange& r) { return v < r.lo; });
  if (it == table) return false;
  --it;
  return c <= it->hi;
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
      i = start + 1;
      continue;
    }
    if (*c < 0x80) {
      char ch = static_cast<char>(*c);
      out.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
      continue;
    }
    const UpperMapping* end = kUpper + std::size(kUpper);
    const UpperMapping* it = std::lower_bound(
        kUpper, end, *c, [](const UpperMapping& m, char32_t v) { return m.from < v; });
    if (it == end || it->from != *c) {
      out.append(utf8.substr(start, i - start));
      continue;
    }
    for (char32_t m : it->to) {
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
  if (s[0] != U'_' && !is_xid_start(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [](char32_t c) { return is_xid_continue(c); });
}

}  // namespace memoed
