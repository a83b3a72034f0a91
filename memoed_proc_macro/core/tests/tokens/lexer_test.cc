/*
 * Lexes Rust source text and checks the resulting token stream, mostly by flattening it with dump
 * and comparing strings. In that notation `lit:`, `id:` and `raw:` mark literals, identifiers and
 * raw identifiers, `p:` marks punctuation standing alone, `pj:` marks punctuation joined to what
 * follows, and delimiters appear bare. Four tables share one body for input that must lex, and a
 * fifth has its own body for input that must fail with an exact message. The separate tests at the
 * end cover what the dump does not show: spans, error offsets, the index where a group ends, and
 * very deep nesting.
 */
#include "tokens/lexer.h"

#include <gtest/gtest.h>

#include <string>

#include "token_dump.h"

namespace memoed {
namespace {

using testing::dump;

// The expected side is in dump's notation with one space between tokens. Spacing in the input
// therefore survives only inside literals and in the choice between `p:` and `pj:`.
struct LexCase {
  const char* input;
  const char* tokens;
};

class LexTokensTest : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTokensTest, ProducesTokens) {
  const LexCase& c = GetParam();
  auto r = lex(c.input);
  // This has to be an ASSERT, because the next line reads the value, which exists only when lexing
  // succeeded.
  ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message;
  EXPECT_EQ(dump(r.value()), c.tokens) << c.input;
}

// A literal keeps its exact spelling, including prefix, escapes, underscores and suffix. In a raw
// string only a quote followed by the full number of hashes closes it, so `"#` inside `r##"a "#
// b"##` is content. A dot belongs to a number unless another dot or an identifier follows: `2.` is
// one token, but `1..2` and `1.foo()` leave the dot outside. After a single field-access dot,
// digits stop at the next dot, so `x.0.1` gives `0` and `1`, while `x..0.5` keeps `0.5` whole.
INSTANTIATE_TEST_SUITE_P(
    Literals, LexTokensTest,
    ::testing::Values(
        LexCase{.input = R"("hello")", .tokens = R"(lit:"hello")"},
        LexCase{.input = R"("a\"b\\" x)", .tokens = R"(lit:"a\"b\\" id:x)"},
        LexCase{.input = "\"line\nbreak\"", .tokens = "lit:\"line\nbreak\""},
        LexCase{.input = R"(r"raw \n")", .tokens = R"(lit:r"raw \n")"},
        LexCase{.input = R"##(r#"has "quote""#)##", .tokens = R"##(lit:r#"has "quote""#)##"},
        LexCase{.input = R"###(r##"a "# b"##)###", .tokens = R"###(lit:r##"a "# b"##)###"},
        LexCase{.input = R"(b"bytes\x00")", .tokens = R"(lit:b"bytes\x00")"},
        LexCase{.input = R"##(br#"x"#)##", .tokens = R"##(lit:br#"x"#)##"},
        LexCase{.input = R"(br"x")", .tokens = R"(lit:br"x")"},
        LexCase{.input = R"(c"cstr")", .tokens = R"(lit:c"cstr")"},
        LexCase{.input = R"(cr"cstr")", .tokens = R"(lit:cr"cstr")"},
        LexCase{.input = R"##(cr#"c"#)##", .tokens = R"##(lit:cr#"c"#)##"},
        LexCase{.input = "'a'", .tokens = "lit:'a'"},
        LexCase{.input = R"('\'')", .tokens = R"(lit:'\'')"},
        LexCase{.input = R"('\\')", .tokens = R"(lit:'\\')"},
        LexCase{.input = R"('\n')", .tokens = R"(lit:'\n')"},
        LexCase{.input = R"('\u{1F600}')", .tokens = R"(lit:'\u{1F600}')"},
        LexCase{.input = "'é'", .tokens = "lit:'é'"}, LexCase{.input = "'😀'", .tokens = "lit:'😀'"},
        LexCase{.input = "' '", .tokens = "lit:' '"},
        LexCase{.input = "b'a'", .tokens = "lit:b'a'"},
        LexCase{.input = R"(b'\x7f')", .tokens = R"(lit:b'\x7f')"},
        LexCase{.input = R"("suffixed"sfx)", .tokens = R"(lit:"suffixed"sfx)"},
        LexCase{.input = "42", .tokens = "lit:42"}, LexCase{.input = "0x3c", .tokens = "lit:0x3c"},
        LexCase{.input = "0xFF_u8", .tokens = "lit:0xFF_u8"},
        LexCase{.input = "0x1f32", .tokens = "lit:0x1f32"},
        LexCase{.input = "0o777", .tokens = "lit:0o777"},
        LexCase{.input = "0b1010_1010", .tokens = "lit:0b1010_1010"},
        LexCase{.input = "1_000u8", .tokens = "lit:1_000u8"},
        LexCase{.input = "60usize", .tokens = "lit:60usize"},
        LexCase{.input = "1.5", .tokens = "lit:1.5"},
        LexCase{.input = "1e10", .tokens = "lit:1e10"},
        LexCase{.input = "2.5E-3f64", .tokens = "lit:2.5E-3f64"},
        LexCase{.input = "1e+7", .tokens = "lit:1e+7"},
        LexCase{.input = "1f32", .tokens = "lit:1f32"},
        LexCase{.input = "1_000.000_1", .tokens = "lit:1_000.000_1"},
        LexCase{.input = "2.", .tokens = "lit:2."},
        LexCase{.input = "(2.)", .tokens = "( lit:2. )"},
        LexCase{.input = "1.foo()", .tokens = "lit:1 p:. id:foo ( )"},
        LexCase{.input = "1..2", .tokens = "lit:1 pj:. p:. lit:2"},
        LexCase{.input = "1..=2", .tokens = "lit:1 pj:. pj:. p:= lit:2"},
        LexCase{.input = "x.0.1", .tokens = "id:x p:. lit:0 p:. lit:1"},
        LexCase{.input = "x.0", .tokens = "id:x p:. lit:0"},
        LexCase{.input = "x..0.5", .tokens = "id:x pj:. p:. lit:0.5"},
        LexCase{.input = "-1", .tokens = "p:- lit:1"},
        LexCase{.input = "1.0.max(x)", .tokens = "lit:1.0 p:. id:max ( id:x )"}));

// The letters `r`, `b`, `c`, `br` and `cr` are ordinary identifiers unless a quote or hash makes
// them a prefix. A raw identifier is dumped without its `r#`. A lifetime becomes two tokens, a
// joint quote and an identifier. What separates it from a character literal is the closing quote:
// in `f('a', 'b)` the first is a literal, and the second, having none, is a lifetime. The `&` in
// `&'a` stays `p:`, so a lifetime's quote does not make the punctuation before it joint.
INSTANTIATE_TEST_SUITE_P(
    IdentsAndLifetimes, LexTokensTest,
    ::testing::Values(LexCase{.input = "foo _bar x1", .tokens = "id:foo id:_bar id:x1"},
                      LexCase{.input = "_", .tokens = "id:_"},
                      LexCase{.input = "r#type", .tokens = "raw:type"},
                      LexCase{.input = "r#fn r", .tokens = "raw:fn id:r"},
                      LexCase{.input = "br cr b c", .tokens = "id:br id:cr id:b id:c"},
                      LexCase{.input = "straße über 名前", .tokens = "id:straße id:über id:名前"},
                      LexCase{.input = "'a", .tokens = "pj:' id:a"},
                      LexCase{.input = "'static", .tokens = "pj:' id:static"},
                      LexCase{.input = "'_", .tokens = "pj:' id:_"},
                      LexCase{.input = "&'a str", .tokens = "p:& pj:' id:a id:str"},
                      LexCase{.input = "'a: loop {}", .tokens = "pj:' id:a p:: id:loop { }"},
                      LexCase{.input = "<'a, 'b>", .tokens = "p:< pj:' id:a p:, pj:' id:b p:>"},
                      LexCase{.input = "f('a', 'b)", .tokens = "id:f ( lit:'a' p:, pj:' id:b )"}));

// Each punctuation character is its own token, and the joint flag records whether another one
// follows with nothing between. So `>>=` is `pj:> pj:> p:=`, while the space in `> >=` leaves the
// first `>` alone. The flag does not depend on the pair forming an operator, as `?;` shows.
// Comments separate like spaces, and an opening delimiter does not count as punctuation, so the
// `#` in `#[x]` is not joint.
INSTANTIATE_TEST_SUITE_P(
    Punctuation, LexTokensTest,
    ::testing::Values(LexCase{.input = "a::b", .tokens = "id:a pj:: p:: id:b"},
                      LexCase{.input = "-> =>", .tokens = "pj:- p:> pj:= p:>"},
                      LexCase{.input = ">>=", .tokens = "pj:> pj:> p:="},
                      LexCase{.input = "> >=", .tokens = "p:> pj:> p:="},
                      LexCase{.input = "..=", .tokens = "pj:. pj:. p:="},
                      LexCase{.input = "# $ ? @ ~", .tokens = "p:# p:$ p:? p:@ p:~"},
                      LexCase{.input = "x?;", .tokens = "id:x pj:? p:;"},
                      LexCase{.input = "!=&&||", .tokens = "pj:! pj:= pj:& pj:& pj:| p:|"},
                      LexCase{.input = "%^", .tokens = "pj:% p:^"},
                      LexCase{.input = "+// comment\n+", .tokens = "p:+ p:+"},
                      LexCase{.input = "+/* c */+", .tokens = "p:+ p:+"},
                      LexCase{.input = "a/b", .tokens = "id:a p:/ id:b"},
                      LexCase{.input = "#[x]", .tokens = "p:# [ id:x ]"},
                      LexCase{.input = "#![x]", .tokens = "pj:# p:! [ id:x ]"},
                      LexCase{.input = "$x", .tokens = "p:$ id:x"},
                      LexCase{.input = "(a[b{c}])", .tokens = "( id:a [ id:b { id:c } ] )"}));

INSTANTIATE_TEST_SUITE_P(
    Comments, LexTokensTest,
    ::testing::Values(
        LexCase{.input = "a // note\nb", .tokens = "id:a id:b"},
        LexCase{.input = "a /* x /* nested */ y */ b", .tokens = "id:a id:b"},
        LexCase{.input = "/**/ a /***/ b", .tokens = "id:a id:b"},
        LexCase{.input = "//// not doc\na", .tokens = "id:a"},
        LexCase{.input = "/*** not doc */ a", .tokens = "id:a"},
        LexCase{.input = "/// Outer doc.\nfn",
                .tokens = R"(p:# [ id:doc p:= lit:" Outer doc." ] id:fn)"},
        LexCase{.input = "//! Inner doc.", .tokens = R"(p:# p:! [ id:doc p:= lit:" Inner doc." ])"},
        LexCase{.input = "/** Block\n doc */",
                .tokens = R"(p:# [ id:doc p:= lit:" Block\n doc " ])"},
        LexCase{.input = "/*! Inner block */",
                .tokens = R"(p:# p:! [ id:doc p:= lit:" Inner block " ])"},
        LexCase{.input = "///", .tokens = R"(p:# [ id:doc p:= lit:"" ])"},
        LexCase{.input = "/// say \"hi\" \\ `x`",
                .tokens = R"(p:# [ id:doc p:= lit:" say \"hi\" \\ `x`" ])"},
        LexCase{.input = "///crlf\r\nx", .tokens = R"(p:# [ id:doc p:= lit:"crlf" ] id:x)"},
        LexCase{.input = "", .tokens = ""}, LexCase{.input = " \t\n\r ", .tokens = ""},
        LexCase{.input = "a\u2028b", .tokens = "id:a id:b"}));

struct LexErrorCase {
  const char* input;
  const char* message;
};

class LexErrorTest : public ::testing::TestWithParam<LexErrorCase> {};

TEST_P(LexErrorTest, Fails) {
  const LexErrorCase& c = GetParam();
  auto r = lex(c.input, 7);
  // The streamed dump reads the value only if the assertion fails, which is exactly when a value
  // exists.
  ASSERT_FALSE(r.ok()) << c.input << " lexed as " << dump(r.value());
  EXPECT_EQ(r.error().message, c.message) << c.input;
  // The span passed to lex is reported at both ends, wherever the problem lies. For `x '` the bad
  // quote sits at offset 2, yet start and end are both 7.
  EXPECT_EQ(r.error().start, 7u);
  EXPECT_EQ(r.error().end, 7u);
  EXPECT_FALSE(r.error().stop);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LexErrorTest,
    ::testing::Values(
        LexErrorCase{.input = R"("open)", .message = "unterminated double quote string"},
        LexErrorCase{.input = R"("escaped quote\")", .message = "unterminated double quote string"},
        LexErrorCase{.input = R"(b"open)", .message = "unterminated double quote byte string"},
        LexErrorCase{.input = R"(c"open)", .message = "unterminated C string"},
        LexErrorCase{.input = R"(r"open)", .message = "unterminated raw string"},
        LexErrorCase{.input = R"##(r#"open")##", .message = "unterminated raw string"},
        LexErrorCase{
            .input = "r##x",
            .message = "found invalid character; only `#` is allowed in raw string delimitation"},
        LexErrorCase{.input = "'1", .message = "unterminated character literal"},
        LexErrorCase{.input = R"('\n)", .message = "unterminated character literal"},
        LexErrorCase{.input = "'", .message = "unterminated character literal"},
        LexErrorCase{.input = "'ab'",
                     .message = "character literal may only contain one codepoint"},
        LexErrorCase{.input = "b'a", .message = "unterminated byte constant"},
        // A quote as the very last byte: nothing may be read past the end.
        LexErrorCase{.input = "b'", .message = "unterminated byte constant"},
        LexErrorCase{.input = "x '", .message = "unterminated character literal"},
        LexErrorCase{.input = "/* open", .message = "unterminated block comment"},
        LexErrorCase{.input = "/* a /* b */", .message = "unterminated block comment"},
        LexErrorCase{.input = "/** open", .message = "unterminated block doc-comment"},
        LexErrorCase{.input = "a)", .message = "unexpected closing delimiter `)`"},
        LexErrorCase{.input = "}", .message = "unexpected closing delimiter `}`"},
        LexErrorCase{.input = "{ a", .message = "unclosed delimiter `{`"},
        LexErrorCase{.input = "([)", .message = "mismatched closing delimiter `)` for `[`"},
        LexErrorCase{.input = "(]", .message = "mismatched closing delimiter `]` for `(`"},
        LexErrorCase{.input = "a \\ b", .message = "unknown start of token: \\"},
        LexErrorCase{.input = "`x`", .message = "unknown start of token: `"},
        LexErrorCase{.input = "a € b", .message = "unknown start of token: €"},
        LexErrorCase{.input = "a\x01", .message = "unknown start of token: \\u{1}"},
        LexErrorCase{.input = "\"\xff\"", .message = "source text is not valid UTF-8"}));

// The input mixes a doc comment, a lifetime and all three delimiter pairs, so the span is also
// checked on tokens that have no direct counterpart in the text, such as the `doc` and `=` made
// from `/// d`.
TEST(LexTest, EveryTokenCarriesTheSpan) {
  auto r = lex("/// d\nfn f<'a>(x: &'a u8) -> [u8; 2] { \"s\" }", 42);
  ASSERT_TRUE(r.ok()) << r.error().message;
  for (const Token& t : r.value().tokens()) EXPECT_EQ(t.span, 42u);
}

// With offsets, an error points where the compiler would report it: an
// unclosed delimiter at that delimiter, anything else at the token it stopped in.
TEST(LexTest, ErrorsWithOffsetsPointAtTheirCause) {
  struct Case {
    const char* input;
    SpanId offset;
  };
  // Offsets count from zero. In `{ x ( ) [ y` both `{` at 0 and `[` at 8 are left open, and the
  // innermost one is reported. In the last case the unknown character at 4 wins over the unclosed
  // `(` at 0, because lexing stops there before the end of input is reached.
  for (const Case& c : {Case{"fn f(a: u8 { }", 4}, Case{"{ x ( ) [ y", 8}, Case{"a \"open", 2},
                        Case{"a ) b", 2}, Case{"(\n  €", 4}}) {
    auto r = lex_with_offsets(c.input);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().start, c.offset) << c.input << ": " << r.error().message;
  }
}

TEST(LexTest, GroupsKnowTheirClose) {
  auto r = lex("a ( b [ c ] { } ) d");
  ASSERT_TRUE(r.ok());
  const TokenStream& s = r.value();
  // The tokens are a 0, `(` 1, b 2, `[` 3, c 4, `]` 5, `{` 6, `}` 7, `)` 8 and d 9. tree_end takes
  // the index of an opening delimiter and returns the index just past its partner, so the result
  // can be used directly to step over the group.
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s.tree_end(1), 9u);  // ( ... ) is tokens 1..8
  EXPECT_EQ(s.tree_end(3), 6u);  // [ c ]
  EXPECT_EQ(s.tree_end(6), 8u);  // { }
  EXPECT_TRUE(s[9].is_ident("d"));
}

// A lexer that called itself once per open delimiter would risk exhausting the stack at this
// depth, so nesting has to be tracked in memory that grows with the input.
TEST(LexTest, DeepNestingNeedsNoRecursion) {
  constexpr int kDepth = 200000;
  std::string text(kDepth, '(');
  text += std::string(kDepth, ')');
  auto r = lex(text);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().size(), 2u * kDepth);
  EXPECT_EQ(r.value().tree_end(0), 2u * kDepth);

  // The failing path gets the same depth, with every delimiter still open when the input ends.
  std::string unclosed(kDepth, '[');
  auto bad = lex(unclosed);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "unclosed delimiter `[`");
}

TEST(LexTest, DeeplyNestedCommentIsOneComment) {
  std::string text = "x ";
  for (int i = 0; i < 10000; ++i) text += "/* ";
  for (int i = 0; i < 10000; ++i) text += "*/ ";
  text += "y";
  auto r = lex(text);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(dump(r.value()), "id:x id:y");
}

}  // namespace
}  // namespace memoed
