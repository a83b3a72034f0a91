// Deep nesting must give an error, never exhaust the stack.
#include <string>

#include "syntax_test_util.h"

namespace memoed::syntax {
namespace {

// Depth used by the refusal tests. It has to stay well above kMaxNesting, or the inputs would be
// accepted and the expected errors would not appear.
constexpr int kDeep = 100000;

// Builds `depth` openings, one identifier and `depth` closings: nested(Delimiter::kParen, 3, "x")
// gives `(((x)))`, seven tokens whose openings carry the spans 0, 1 and 2. Depth 0 gives the leaf
// alone.
TokenStream nested(Delimiter d, int depth, const char* leaf) {
  TokenStream s;
  for (int i = 0; i < depth; ++i) s.open(d, static_cast<SpanId>(i));
  s.push_ident(leaf);
  for (int i = 0; i < depth; ++i) s.close();
  return s;
}

// `prefix` repeated, then the leaf: `&&&&T`, `----x`.
TokenStream repeated(char prefix, int count, const char* leaf) {
  TokenStream s;
  // The prefixes come first in the stream, so span i is also the token's index.
  for (int i = 0; i < count; ++i) s.push_punct(prefix, false, static_cast<SpanId>(i));
  s.push_ident(leaf);
  return s;
}

TEST(NestingTest, ParenthesesInTypePosition) {
  TokenStream s = nested(Delimiter::kParen, kDeep, "u8");
  auto r = parse_type(s, whole(s));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "nesting too deep");
  // Opening i has span i, so this bound proves that the parser gave up within the first
  // kMaxNesting + 1 openings instead of reporting from deeper in the input.
  EXPECT_LT(r.error().start, static_cast<SpanId>(kMaxNesting + 1));
}

TEST(NestingTest, ParenthesesInPatternPosition) {
  TokenStream s = nested(Delimiter::kParen, kDeep, "x");
  auto r = parse_pattern(s, whole(s));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "nesting too deep");
}

TEST(NestingTest, ParenthesesInExpressionPosition) {
  TokenStream s = nested(Delimiter::kParen, kDeep, "x");
  auto r = parse_expr(s, whole(s));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "nesting too deep");
  // parse_expr_prefix is an entry point of its own and must hold to the same limit on the same
  // tokens.
  auto p = parse_expr_prefix(s, whole(s));
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message, "nesting too deep");
}

TEST(NestingTest, BracesAsBlocks) {
  TokenStream s = nested(Delimiter::kBrace, kDeep, "x");
  auto r = parse_block(s, whole(s));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "nesting too deep");
}

// `[[x]]` reads as an array expression, a slice type and a slice pattern, so one stream exercises
// all three parsers.
TEST(NestingTest, BracketsAsArraysAndSlices) {
  TokenStream s = nested(Delimiter::kBracket, kDeep, "x");
  EXPECT_EQ(parse_expr(s, whole(s)).error().message, "nesting too deep");
  EXPECT_EQ(parse_type(s, whole(s)).error().message, "nesting too deep");
  EXPECT_EQ(parse_pattern(s, whole(s)).error().message, "nesting too deep");
}

// These inputs contain no delimiters, so a limit that counted only open groups would miss them;
// each prefix operator has to count as a level.
TEST(NestingTest, PrefixChainsWithoutGroups) {
  TokenStream refs = repeated('&', kDeep, "T");
  EXPECT_EQ(parse_type(refs, whole(refs)).error().message, "nesting too deep");
  EXPECT_EQ(parse_pattern(refs, whole(refs)).error().message, "nesting too deep");
  TokenStream negs = repeated('-', kDeep, "x");
  EXPECT_EQ(parse_expr(negs, whole(negs)).error().message, "nesting too deep");
  TokenStream nots = repeated('!', kDeep, "x");
  EXPECT_EQ(parse_expr(nots, whole(nots)).error().message, "nesting too deep");
}

// `a = a = a` groups as `a = (a = a)`: each right operand holds the rest of the chain, so depth
// grows with every `=` although nothing is bracketed.
TEST(NestingTest, RightAssociativeChains) {
  TokenStream s;
  for (int i = 0; i < kDeep; ++i) {
    s.push_ident("a");
    s.push_punct('=');
  }
  s.push_ident("a");
  EXPECT_EQ(parse_expr(s, whole(s)).error().message, "nesting too deep");
}

// Angle brackets are pushed as punctuation, not with open and close, so the stream itself records
// no nesting here and the type parser must count it.
TEST(NestingTest, GenericArguments) {
  TokenStream s;
  for (int i = 0; i < kDeep; ++i) {
    s.push_ident("V");
    s.push_punct('<');
  }
  s.push_ident("u8");
  for (int i = 0; i < kDeep; ++i) s.push_punct('>');
  EXPECT_EQ(parse_type(s, whole(s)).error().message, "nesting too deep");
}

// A label may only stand before a loop or a block, so a chain of labels is
// an error after the first, not a recursion per label.
TEST(NestingTest, ChainedLabelsAreRefusedWithoutRecursion) {
  std::string text;
  for (int i = 0; i < kDeep; ++i) text += "'a: ";
  text += "loop {}";
  TokenStream s = testing::lex_indexed(text);
  auto r = parse_expr(s, whole(s));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "expected a loop or block after a label");
  // lex_indexed makes spans equal token indexes, so 3 lies in the second label: the error comes
  // there, however many labels follow.
  EXPECT_EQ(r.error().start, 3u);
}

// The other side of the limit: depths that ordinary code could reach must still parse, so lowering
// kMaxNesting too far fails here.
TEST(NestingTest, ModerateNestingIsAccepted) {
  TokenStream t = nested(Delimiter::kParen, 40, "u8");
  EXPECT_TRUE(parse_type(t, whole(t)).ok());
  TokenStream e = nested(Delimiter::kParen, 40, "x");
  EXPECT_TRUE(parse_expr(e, whole(e)).ok());
  TokenStream p = nested(Delimiter::kParen, 40, "x");
  EXPECT_TRUE(parse_pattern(p, whole(p)).ok());
  TokenStream b = nested(Delimiter::kBrace, 30, "x");
  EXPECT_TRUE(parse_block(b, whole(b)).ok());
}

// 2,001 conditions in one chain must parse as a single kIf. The test has force only while 2,000 is
// above kMaxNesting, so raise the count if the limit grows past it.
TEST(NestingTest, LongElseIfChainsDoNotNest) {
  std::string text = "if a {}";
  for (int i = 0; i < 2000; ++i) text += " else if a {}";
  text += " else {}";
  TokenStream s = testing::lex_indexed(text);
  auto r = parse_expr(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().kind, ExprKind::kIf);
}

// `a + b + c` groups as `(a + b) + c`, so the left operand grows while each right operand stays
// small. The 5,000 additions, each with a method call and `?`, must therefore not use up levels;
// the outermost node is the last `+`.
TEST(NestingTest, LongLeftAssociativeChainsDoNotNest) {
  std::string text = "a";
  for (int i = 0; i < 5000; ++i) text += " + a.f()?";
  TokenStream s = testing::lex_indexed(text);
  auto r = parse_expr(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().kind, ExprKind::kBinary);
}

}  // namespace
}  // namespace memoed::syntax
