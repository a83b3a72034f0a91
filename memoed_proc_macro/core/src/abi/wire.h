// The byte format between the bridge and the core (see include/memoed/abi.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

// Reads the bridge's flattened stream. Tokens get the entry index as both span
// and source, so anything copied from them goes back by reuse.
Result<TokenStream> decode_input(const uint8_t* data, size_t len);

// A single call-site token is cheaper for the compiler to take as a token
// than to lex from text; from two tokens on, text is cheaper (measured on
// #[memoed]'s output: 2 gave the fewest instructions of 1, 2, 3, 5 and 12).
inline constexpr size_t kMinTextRun = 2;

// Writes `stream` for the bridge: tokens still marked with their source go
// back by reuse (a whole group at once), runs of at least `min_text_run`
// call-site tokens as source text, everything else as new tokens; a text run
// or group that was written before comes again as a repeat of the first.
std::vector<uint8_t> encode_output(const TokenStream& stream, size_t min_text_run = kMinTextRun);

}  // namespace memoed
