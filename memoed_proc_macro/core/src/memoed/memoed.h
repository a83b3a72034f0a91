// The `#[memoed]` generator.
#pragma once

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

// The macro's output for (attribute tokens, item tokens), or a stop.
Result<TokenStream> memoed(const TokenStream& attr, const TokenStream& item);

}  // namespace memoed
