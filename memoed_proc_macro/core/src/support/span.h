// Span handles: where in the compiler's input a token or an error points.
#pragma once

#include <cstdint>

namespace memoed {

// Index into the bridge's table of input token trees.
using SpanId = uint32_t;
inline constexpr SpanId kCallSite = 0xFFFFFFFFu;

// A span that resolves names like the call site but sits at input tree
// `place`, so the compiler reports errors in such tokens there. (Bit 31 marks
// it; the bridge never has that many trees.)
inline constexpr SpanId kLocatedAtBit = 0x80000000u;
constexpr SpanId located_at(SpanId place) {
  return place == kCallSite ? kCallSite : (place | kLocatedAtBit);
}

}  // namespace memoed
