// Expanding every annotated function of a Rust source text, for people.
//
// Used by the memoed-expand tool and by the golden tests, so both go through
// the same path as the compiler: the attribute's argument tokens and the item
// without that attribute are handed to `expand`.
#pragma once

#include <string>
#include <string_view>

namespace memoed {

// For each function item carrying `#[memoed]`, `#[once]` or `#[io_memoed]`
// (also as `memoed::memoed`, `memoed::proc_macro::memoed`, ...), in source
// order and at any nesting depth: the printed output one item per line, or
// `error: <message>` per compile error, or `error (stop): <message>`. The
// expansions of consecutive functions are separated by an empty line.
std::string expand_source(std::string_view source);

}  // namespace memoed
