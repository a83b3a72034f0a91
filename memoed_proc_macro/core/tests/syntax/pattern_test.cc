/*
 * Checks how parse_pattern sorts patterns: a plain binding becomes kIdent with the positions of
 * its parts, while other forms become kOther, of which only the kind and the range are checked.
 * Inputs are lexed, or built by hand where an invisible group is needed, and parsed over their
 * whole range. The positions in a Pattern are token indexes, so they mean something only together
 * with the stream that was parsed. Subpatterns are compared as printed text, with the expected
 * side passed through norm, so spacing in the cases does not matter.
 */
#include "syntax_test_util.h"

namespace memoed::syntax {
namespace {

using testing::lex_indexed;
using testing::norm;
using testing::text;

// `ident` is matched against the token's text, so `r#type` expects `type` without the prefix.
// `subpattern` includes the `@` and is empty when the binding has none.
struct IdentCase {
  const char* input;
  bool has_ref;
  bool has_mut;
  const char* ident;
  const char* subpattern;
};

class IdentPatternTest : public ::testing::TestWithParam<IdentCase> {};

TEST_P(IdentPatternTest, Parts) {
  const IdentCase& c = GetParam();
  TokenStream s = lex_indexed(c.input);
  auto r = parse_pattern(s, whole(s));
  ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message;
  const Pattern& p = r.value();
  ASSERT_EQ(p.kind, PatternKind::kIdent) << c.input;
  // An absent keyword is recorded as kNoToken. For `ref mut x @ Some(_)` the indexes are ref 0,
  // mut 1 and x 2.
  EXPECT_EQ(p.ref_token != kNoToken, c.has_ref) << c.input;
  EXPECT_EQ(p.mut_token != kNoToken, c.has_mut) << c.input;
  if (c.has_ref) {
    EXPECT_TRUE(s[p.ref_token].is_ident("ref"));
  }
  if (c.has_mut) {
    EXPECT_TRUE(s[p.mut_token].is_ident("mut"));
  }
  // This must stop the test on failure, because the next line uses the index to read the stream.
  ASSERT_NE(p.ident_token, kNoToken);
  EXPECT_EQ(s[p.ident_token].text, c.ident);
  EXPECT_EQ(text(s, p.subpattern), norm(c.subpattern)) << c.input;
  EXPECT_TRUE(p.attrs.empty());
  EXPECT_EQ(p.range.end, s.size());
}

// `_x` is a binding, whereas a lone `_` is a wildcard and belongs to the kOther cases below.
INSTANTIATE_TEST_SUITE_P(Patterns, IdentPatternTest,
                         ::testing::Values(IdentCase{"x", false, false, "x", ""},
                                           IdentCase{"mut x", false, true, "x", ""},
                                           IdentCase{"ref x", true, false, "x", ""},
                                           IdentCase{"ref mut x", true, true, "x", ""},
                                           IdentCase{"ref mut x @ Some(_)", true, true, "x",
                                                     "@ Some(_)"},
                                           IdentCase{"n @ 1..=5", false, false, "n", "@ 1..=5"},
                                           IdentCase{"r#type", false, false, "type", ""},
                                           IdentCase{"_x", false, false, "_x", ""}));

// Every other form parses to the end and stays opaque.
class OtherPatternTest : public ::testing::TestWithParam<const char*> {};

TEST_P(OtherPatternTest, ParsesWholeInputAsOther) {
  TokenStream s = lex_indexed(GetParam());
  auto r = parse_pattern(s, whole(s));
  ASSERT_TRUE(r.ok()) << GetParam() << ": " << r.error().message;
  EXPECT_EQ(r.value().kind, PatternKind::kOther) << GetParam();
  EXPECT_EQ(r.value().range.begin, 0u);
  EXPECT_EQ(r.value().range.end, s.size()) << GetParam();
}

// Several inputs begin like a binding but are not one: `true` is a literal, `a::B` a path, `m!(a)`
// a macro call, and `x @ (A | B) | C` is an or-pattern because of its last `|`. The range cases
// cover a missing start, a missing end and both missing.
INSTANTIATE_TEST_SUITE_P(
    Patterns, OtherPatternTest,
    ::testing::Values("_", "(a, b)", "(mut a, b)", "()", "(a,)", "(a, .., z)",
                      "Point { x, ref y, z: 0, .. }", "Point { x: Some(mut v), #[cfg(a)] w }",
                      "S { 0: a, 1: b }", "Some(x)", "E::V(a, _)", "E::V { .. }", "a::B",
                      "<T as Tr>::C", "E::<u8>::V", "1", "-1", "'c'", "\"str\"", "b'x'", "true",
                      "1..=5", "-5..=-1", "'a'..='z'", "0..10", "1..", "..=9", "..9",
                      "i32::MIN..=0", "A...B", "..", "&x", "&mut x", "&&(a, b)", "box x", "[a, b]",
                      "[first, .., last]", "[x, rest @ ..]", "[]", "A | B", "| A | B",
                      "Some(1 | 2)", "m!(a)", "m![a, b]", "const { N }", "Self", "Self(a)",
                      "self::X", "crate::X { y }", "x @ (A | B) | C"));

// A macro's `$p:pat_param` holding an identifier pattern is one, covering
// the group; any other pattern in a group stays opaque.
TEST(OtherPatternTest, InvisibleGroup) {
  TokenStream inner;
  inner.push_ident("x");
  TokenStream s;
  s.push_group(Delimiter::kNone, inner);
  auto r = parse_pattern(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().kind, PatternKind::kIdent);
  EXPECT_EQ(r.value().range.begin, 0u);
  EXPECT_EQ(r.value().range.end, s.size());
  // The group's opening delimiter is token 0, so `x` is token 1 even though the pattern's range
  // starts at 0.
  EXPECT_EQ(r.value().ident_token, 1u);

  TokenStream tuple = lex_indexed("(a, b)");
  TokenStream t;
  t.push_group(Delimiter::kNone, tuple);
  auto o = parse_pattern(t, whole(t));
  ASSERT_TRUE(o.ok()) << o.error().message;
  EXPECT_EQ(o.value().kind, PatternKind::kOther);
  // `(a, b)` has five tokens and the group adds two delimiters, so the range must end at 7.
  EXPECT_EQ(o.value().range.end, t.size());
}

// The leading `a` alone would be kIdent; the `|` after it must turn the whole pattern into kOther,
// covering all three tokens.
TEST(OtherPatternTest, OrPatternIsOtherEvenWhenFirstIsIdent) {
  TokenStream s = lex_indexed("a | b");
  auto r = parse_pattern(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().kind, PatternKind::kOther);
  EXPECT_EQ(r.value().range.end, s.size());
}

}  // namespace
}  // namespace memoed::syntax
