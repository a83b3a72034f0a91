// The `#[io_memoed]` generator.
#pragma once

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

// The macro's output for (attribute tokens, item tokens), or a stop.
Result<TokenStream> io_memoed(const TokenStream& attr, const TokenStream& item);

}  // namespace memoed
