#include "args/jaro_winkler.h"

#include <gtest/gtest.h>

#include <string_view>

namespace memoed::args {
namespace {

struct SimilarityCase {
  std::string_view a;
  std::string_view b;
  double score;
};

class JaroWinklerTest : public ::testing::TestWithParam<SimilarityCase> {};

TEST_P(JaroWinklerTest, Score) {
  const SimilarityCase& c = GetParam();
  EXPECT_NEAR(jaro_winkler(c.a, c.b), c.score, 1e-4) << c.a << " vs " << c.b;
}

INSTANTIATE_TEST_SUITE_P(Table, JaroWinklerTest,
                         ::testing::Values(
                             // The suggestion example: both pass 0.8, `time` wins.
                             SimilarityCase{.a = "tim", .b = "time", .score = 0.9417},
                             SimilarityCase{.a = "tim", .b = "time_refresh", .score = 0.825},
                             SimilarityCase{.a = "", .b = "", .score = 1.0},
                             SimilarityCase{.a = "", .b = "a", .score = 0.0},
                             SimilarityCase{.a = "a", .b = "", .score = 0.0},
                             SimilarityCase{.a = "size", .b = "size", .score = 1.0},
                             SimilarityCase{.a = "abc", .b = "xyz", .score = 0.0},
                             // Window of 0: equal characters at different places do not match.
                             SimilarityCase{.a = "ab", .b = "ba", .score = 0.0},
                             // Two transposed characters count as one transposition.
                             SimilarityCase{.a = "abcd", .b = "abdc", .score = 0.9333},
                             SimilarityCase{.a = "MARTHA", .b = "MARHTA", .score = 0.9611},
                             SimilarityCase{.a = "DWAYNE", .b = "DUANE", .score = 0.84},
                             SimilarityCase{.a = "DIXON", .b = "DICKSONX", .score = 0.8133},
                             // Matches outside the window (w = 1) are not counted: `t` of `trace`.
                             SimilarityCase{.a = "crate", .b = "trace", .score = 0.7333},
                             // The prefix counts at most four characters (0.975 with seven).
                             SimilarityCase{.a = "abcdefgh", .b = "abcdefgx", .score = 0.95},
                             // Jaro exactly 0.7 gets no prefix boost (0.73 with one).
                             SimilarityCase{.a = "a123456789", .b = "a", .score = 0.7},
                             // Counted in scalar values: 0.6111 if `é` counted as two bytes.
                             SimilarityCase{.a = "a\xC3\xA9", .b = "ae", .score = 0.6667},
                             SimilarityCase{.a = "sise", .b = "size", .score = 0.8667},
                             SimilarityCase{.a = "Size", .b = "size", .score = 0.8333}));

TEST(JaroWinklerScore, ExactFractions) {
  // 7 matches of 10 on both sides, no common prefix: exactly 0.8.
  const Fraction f = jaro_winkler_score(U"xbcdefghKL", U"ybcdefghMN");
  EXPECT_EQ(compare(f, Fraction{8, 10}), 0);
  EXPECT_EQ(compare(jaro_winkler_score(U"tim", U"time_refresh"), Fraction{825, 1000}), 0);
  EXPECT_EQ(compare(jaro_winkler_score(U"", U""), Fraction{1, 1}), 0);
}

struct CompareCase {
  Fraction a;
  Fraction b;
  int result;
};

TEST(FractionCompare, Table) {
  const CompareCase cases[] = {
      {.a = {1, 2}, .b = {2, 4}, .result = 0},
      {.a = {1, 3}, .b = {1, 2}, .result = -1},
      {.a = {2, 3}, .b = {3, 5}, .result = 1},
      {.a = {0, 7}, .b = {0, 1}, .result = 0},
      {.a = {0, 7}, .b = {1, 1000}, .result = -1},
      {.a = {5, 1}, .b = {4, 1}, .result = 1},
      // Cross products would overflow 64 bits here.
      {.a = {0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull},
       .b = {0xFFFFFFFFFFFFFFFDull, 0xFFFFFFFFFFFFFFFEull},
       .result = 1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(compare(c.a, c.b), c.result) << c.a.num << "/" << c.a.den;
    EXPECT_EQ(compare(c.b, c.a), -c.result) << c.a.num << "/" << c.a.den;
  }
}

}  // namespace
}  // namespace memoed::args
