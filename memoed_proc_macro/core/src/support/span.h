// Span handles: where in the compiler's input a token or an error points.
#pragma once

#include <cstdint>

namespace memoed {

// Index into the bridge's table of input token trees.
using SpanId = uint32_t;
inline constexpr SpanId kCallSite = 0xFFFFFFFFu;

}  // namespace memoed
