// The `#[once]` generator.
#pragma once

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

Result<TokenStream> once(const TokenStream& attr, const TokenStream& item);

}  // namespace memoed
