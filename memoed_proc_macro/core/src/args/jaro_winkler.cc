#include "args/jaro_winkler.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tokens/unicode.h"

namespace memoed::args {

int compare(Fraction a, Fraction b) {
  // Compares integer parts, then the remainders' reciprocals in swapped order,
  // as in the continued-fraction expansion: a/b < c/d iff d/c < b/a.
  uint64_t an = a.num, ad = a.den, bn = b.num, bd = b.den;
  while (true) {
    const uint64_t aq = an / ad;
    const uint64_t bq = bn / bd;
    if (aq != bq) return aq < bq ? -1 : 1;
    an %= ad;
    bn %= bd;
    if (an == 0 || bn == 0) {
      if (an == 0 && bn == 0) return 0;
      return an == 0 ? -1 : 1;
    }
    uint64_t next_an = bd, next_ad = bn, next_bn = ad, next_bd = an;
    an = next_an;
    ad = next_ad;
    bn = next_bn;
    bd = next_bd;
  }
}

namespace {

// What the score is computed from: matched characters, transpositions and
// the common prefix (up to 4).
struct Counts {
  uint64_t len_a = 0;
  uint64_t len_b = 0;
  uint64_t matches = 0;
  uint64_t transpositions = 0;
  uint64_t prefix = 0;
};

// Both strings non-empty.
Counts count(std::u32string_view a, std::u32string_view b) {
  const size_t longer = a.size() > b.size() ? a.size() : b.size();
  const size_t window = longer / 2 >= 1 ? longer / 2 - 1 : 0;

  std::vector<bool> b_matched(b.size(), false);
  std::vector<char32_t> a_matches;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t lo = i >= window ? i - window : 0;
    const size_t hi = i + window + 1 < b.size() ? i + window + 1 : b.size();
    for (size_t j = lo; j < hi; ++j) {
      if (!b_matched[j] && b[j] == a[i]) {
        b_matched[j] = true;
        a_matches.push_back(a[i]);
        break;
      }
    }
  }
  Counts c{a.size(), b.size(), a_matches.size(), 0, 0};
  if (c.matches == 0) return c;

  uint64_t half_transpositions = 0;
  size_t k = 0;
  for (size_t j = 0; j < b.size(); ++j) {
    if (!b_matched[j]) continue;
    if (b[j] != a_matches[k]) ++half_transpositions;
    ++k;
  }
  c.transpositions = half_transpositions / 2;
  while (c.prefix < 4 && c.prefix < a.size() && c.prefix < b.size() && a[c.prefix] == b[c.prefix]) {
    ++c.prefix;
  }
  return c;
}

}  // namespace

Fraction jaro_winkler_score(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return Fraction{1, 1};
  if (a.empty() || b.empty()) return Fraction{0, 1};
  const Counts c = count(a, b);
  if (c.matches == 0) return Fraction{0, 1};
  const uint64_t m = c.matches;
  const uint64_t t = c.transpositions;
  const uint64_t prefix = c.prefix;
  // Jaro = (m/|a| + m/|b| + (m-t)/m) / 3 = n / d over the common denominator.
  const uint64_t la = a.size();
  const uint64_t lb = b.size();
  const uint64_t n = m * m * lb + m * m * la + (m - t) * la * lb;
  const uint64_t d = 3 * la * lb * m;
  // Scaled by 10 so that the Winkler boost 0.1 * l * (1 - Jaro) stays integral.
  Fraction score{10 * n, 10 * d};
  if (10 * n > 7 * d) score.num += prefix * (d - n);
  return score;
}

namespace {

std::u32string scalars(std::string_view s) {
  if (std::optional<std::u32string> decoded = decode_utf8(s)) return std::move(*decoded);
  std::u32string bytes;
  for (char c : s) bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

}  // namespace

double jaro_winkler(std::string_view a, std::string_view b) {
  const std::u32string sa = scalars(a);
  const std::u32string sb = scalars(b);
  // Exactly while the fraction fits in 64 bits, so that a Jaro score of
  // exactly 0.7 gets no prefix boost; in floating point beyond that.
  constexpr size_t kExactLimit = 100000;
  if (sa.size() <= kExactLimit && sb.size() <= kExactLimit) {
    const Fraction f = jaro_winkler_score(sa, sb);
    return static_cast<double>(f.num) / static_cast<double>(f.den);
  }
  const Counts c = count(sa, sb);
  if (c.matches == 0) return 0.0;
  const double m = static_cast<double>(c.matches);
  const double jaro = (m / static_cast<double>(c.len_a) + m / static_cast<double>(c.len_b) +
                       (m - static_cast<double>(c.transpositions)) / m) /
                      3.0;
  if (jaro <= 0.7) return jaro;
  return jaro + 0.1 * static_cast<double>(c.prefix) * (1.0 - jaro);
}

}  // namespace memoed::args
