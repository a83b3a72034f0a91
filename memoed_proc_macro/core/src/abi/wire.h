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

// Writes `stream` for the bridge: tokens still marked with their source go
// back by reuse (a whole group at once), everything else as new tokens.
std::vector<uint8_t> encode_output(const TokenStream& stream);

}  // namespace memoed
