// Jaro-Winkler similarity, counted in Unicode scalar values.
//
// The score is a rational number; `jaro_winkler_score` gives it exactly as a
// fraction so that thresholds and ties can be decided without rounding.
#pragma once

#include <cstdint>
#include <string_view>

namespace memoed::args {

// num / den, den > 0.
struct Fraction {
  uint64_t num = 0;
  uint64_t den = 1;
};

// -1, 0 or 1 as a is less than, equal to or greater than b. Exact for every
// pair of fractions, without overflow.
int compare(Fraction a, Fraction b);

// The exact similarity of two strings. Intended for short strings such as
// option keys: the fraction's denominator is 30 * |a| * |b| * matches, which
// must fit in 64 bits.
Fraction jaro_winkler_score(std::u32string_view a, std::u32string_view b);

// The similarity of two UTF-8 strings (bytes taken as scalars when `a` or `b`
// is not valid UTF-8), between 0 and 1.
double jaro_winkler(std::string_view a, std::string_view b);

}  // namespace memoed::args
