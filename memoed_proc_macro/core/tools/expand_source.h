// Expanding every annotated function of a Rust source text, for people.
//
// Used by the memoed-expand tool and by the golden tests, so both go through
// the same path as the compiler: the attribute's argument tokens and the item
// without that attribute are handed to `expand`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memoed {

// What the macros wrote for one annotated function of a source text.
struct FunctionExpansion {
  enum class Kind { kItems, kErrors, kStop };
  Kind kind = Kind::kItems;
  // kItems: the printed generated items, one per entry. kErrors: the
  // compile errors' messages. kStop: the stop's message alone.
  std::vector<std::string> texts;
  // Byte offset into the source where each message points (kErrors), or of
  // the attribute (kStop and kItems).
  std::vector<uint32_t> offsets;
};

// The expansion of every annotated function (see expand_source), or the
// lexer's message and where it points when the source does not lex.
struct SourceExpansion {
  std::vector<FunctionExpansion> functions;
  std::optional<std::string> lex_error;
  uint32_t lex_error_offset = 0;  // where in the source it points
};
SourceExpansion expand_functions(std::string_view source);

// For each function item carrying `#[memoed]`, `#[once]` or `#[io_memoed]`
// (also as `memoed::memoed`, `memoed::proc_macro::memoed`, ...), in source
// order and at any nesting depth: the printed output one item per line, or
// `error: <message>` per compile error, or `error (stop): <message>`. The
// expansions of consecutive functions are separated by an empty line.
std::string expand_source(std::string_view source);

}  // namespace memoed
