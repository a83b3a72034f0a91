// Printing token streams as text.
#pragma once

#include <string>

#include "tokens/token.h"

namespace memoed {

// Source text: tokens separated by one blank, except that a joint punct is
// written directly against the next token (`::`, `->`, `'a`). Re-lexing the
// result gives the same tokens. Opaque groups print as `{ ... }`.
std::string print(const TokenStream& s);
std::string print(const TokenStream& s, size_t begin, size_t end);

// The texts of all tokens one after the other, no blanks at all, group
// delimiters included: `Result<memoed::Return<u32>,E>`.
std::string print_compact(const TokenStream& s, size_t begin, size_t end);

}  // namespace memoed
