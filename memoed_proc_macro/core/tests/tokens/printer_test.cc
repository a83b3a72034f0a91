/*
 * Checks the two ways of turning a token stream back into text. print separates tokens with spaces
 * and its output must lex to the same dump as the original, while print_compact drops the spaces
 * and is compared only as text. The table starts from lexed source, and the last two tests build
 * streams by hand to reach shapes such as invisible and opaque groups.
 */
#include "tokens/printer.h"

#include <gtest/gtest.h>

#include "token_dump.h"
#include "tokens/lexer.h"

namespace memoed {
namespace {

using testing::dump;

struct PrintCase {
  const char* input;
  const char* printed;
  const char* compact;
};

class PrintTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintTest, PrintsAndRelexesToTheSameTokens) {
  const PrintCase& c = GetParam();
  auto r = lex(c.input);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const TokenStream& s = r.value();
  std::string printed = print(s);
  EXPECT_EQ(printed, c.printed);
  // The compact form is not lexed again because it can merge tokens: `fn f` becomes `fnf`, a
  // single identifier.
  EXPECT_EQ(print_compact(s, 0, s.size()), c.compact);
  auto again = lex(printed);
  ASSERT_TRUE(again.ok()) << printed << ": " << again.error().message;
  EXPECT_EQ(dump(again.value()), dump(s)) << printed;
}

// A space follows each token unless it is joint punctuation. That keeps `>> =` apart from `>>=`,
// and it explains `>, E`, where the `>` touched the comma in the source.
INSTANTIATE_TEST_SUITE_P(
    Printer, PrintTest,
    ::testing::Values(
        PrintCase{.input = "a::b::<T>", .printed = "a :: b ::< T >", .compact = "a::b::<T>"},
        PrintCase{.input = "Result<memoed::Return<u32>, E>",
                  .printed = "Result < memoed :: Return < u32 >, E >",
                  .compact = "Result<memoed::Return<u32>,E>"},
        PrintCase{.input = "fn f<'a>(x: &'a str) -> u8 {}",
                  .printed = "fn f < 'a > ( x : & 'a str ) -> u8 { }",
                  .compact = "fnf<'a>(x:&'astr)->u8{}"},
        PrintCase{.input = "x >>= 1", .printed = "x >>= 1", .compact = "x>>=1"},
        PrintCase{.input = "a >> = b", .printed = "a >> = b", .compact = "a>>=b"},
        PrintCase{.input = "r#type r#fn", .printed = "r#type r#fn", .compact = "r#typer#fn"},
        PrintCase{.input = "/// doc\nfn",
                  .printed = "# [ doc = \" doc\" ] fn",
                  .compact = "#[doc=\" doc\"]fn"},
        PrintCase{.input = "[1.5, 'c', b\"x\", r#\"y\"#]",
                  .printed = "[ 1.5 , 'c' , b\"x\" , r#\"y\"# ]",
                  .compact = "[1.5,'c',b\"x\",r#\"y\"#]"},
        PrintCase{.input = "x.0.1", .printed = "x . 0 . 1", .compact = "x.0.1"},
        PrintCase{.input = "'a: loop { break 'a; }",
                  .printed = "'a : loop { break 'a ; }",
                  .compact = "'a:loop{break'a;}"},
        PrintCase{.input = "#![x]", .printed = "#! [ x ]", .compact = "#![x]"},
        PrintCase{.input = "()", .printed = "( )", .compact = "()"},
        PrintCase{.input = "", .printed = "", .compact = ""}));

// Ranges are half-open token indexes, with `(` at 1 and `)` at 4, so 1 to 5 covers the whole
// group. An end beyond the six tokens is cut to the stream's size.
TEST(PrintTest, RangeOfAStream) {
  auto r = lex("a ( b c ) d");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(print(r.value(), 1, 5), "( b c )");
  EXPECT_EQ(print(r.value(), 2, 4), "b c");
  EXPECT_EQ(print_compact(r.value(), 1, 6), "(bc)d");
  EXPECT_EQ(print(r.value(), 5, 99), "d");
}

TEST(PrintTest, JointSlashDoesNotOpenAComment) {
  TokenStream s;
  s.push_punct('/', true);
  s.push_punct('/', true);
  s.push_punct('*', false);
  std::string printed = print(s);
  EXPECT_EQ(printed, "/ / *");
  auto again = lex(printed);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().size(), 3u);
}

// A group with Delimiter::kNone prints its contents with nothing around them. An opaque group
// prints its braces with `...` in place of the contents, and the two numbers given to it do not
// appear in the output.
TEST(PrintTest, OpaqueAndInvisibleGroups) {
  TokenStream inner;
  inner.push_literal("1");
  inner.push_punct('+');
  inner.push_literal("2");
  TokenStream s;
  s.push_ident("fn");
  s.push_ident("f");
  s.push_group(Delimiter::kNone, inner);
  s.push_opaque(Delimiter::kBrace, 3, 9);
  EXPECT_EQ(print(s), "fn f 1 + 2 { ... }");
  EXPECT_EQ(print_compact(s, 0, s.size()), "fnf1+2{...}");
}

}  // namespace
}  // namespace memoed
