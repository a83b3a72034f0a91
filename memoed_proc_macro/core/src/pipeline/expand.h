// The expansion of one invocation: the front half (pipeline/front_half.h),
// then the generator of the macro `kind` names.
#pragma once

#include <cstdint>

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

enum class MacroKind : uint8_t { kMemoed = 0, kOnce = 1, kIoMemoed = 2 };

Result<TokenStream> expand(MacroKind kind, const TokenStream& attr, const TokenStream& item);

}  // namespace memoed
