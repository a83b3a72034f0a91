// Reading and writing literal token texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace memoed {

enum class LiteralKind : uint8_t {
  kStr,       // "..." and r#"..."#
  kByteStr,   // b"..." and br"..."
  kCStr,      // c"..." and cr"..."
  kByte,      // b'x'
  kChar,      // 'x'
  kInt,       // 42, 0x2a, 1_000u8
  kFloat,     // 1.5, 1e3, 2f32
  kVerbatim,  // anything else
};

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

LiteralKind classify_literal(std::string_view text);

// The content of a string literal with escapes resolved (raw strings taken as
// they are), or nullopt when `text` is not a well-formed string literal.
std::optional<std::string> string_literal_value(std::string_view text);

// A string literal token text whose value is `content`.
std::string string_literal(std::string_view content);

// An integer literal's value: decimal, 0x, 0o, 0b, `_` separators, suffix
// ignored. `overflow` is set when it does not fit in 64 bits.
struct IntValue {
  uint64_t value = 0;
  bool overflow = false;
  std::string suffix;
};
std::optional<IntValue> int_literal_value(std::string_view text);

// An unsigned integer literal with a suffix, as in `100usize`.
std::string int_literal(uint64_t value, std::string_view suffix);

}  // namespace memoed
