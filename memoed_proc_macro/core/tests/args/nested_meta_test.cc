/*
 * Checks how a list of attribute options is split into items, each a literal or a key with an
 * optional list or value. Most tests render the parsed list as one line of text and compare it
 * with a table row, so a new case is just a new row. Errors can be shown with the token they blame
 * because each token's span is its own index in the stream. The tests at the end look at token
 * ranges directly, which the rendered line does not show.
 */
#include "args/nested_meta.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "args/arg_tokens.h"
#include "syntax/parser.h"
#include "syntax/syntax_test_util.h"
#include "tokens/printer.h"

namespace memoed::args {
namespace {

using testing::describe;
using testing::spanned;

// One line per item: `lit <token>`, or the key (`::` marked when leading)
// followed by its form: nothing, `(list ...)` with the group's delimiter, or
// `= <printed value>`. A syntax error becomes `error: <message> @ <token>`.
std::string describe_list(const TokenStream& s) {
  // Parsing either yields the full list or a single error, so a failed input shows none of the
  // items before the fault.
  Result<std::vector<NestedMeta>> items = parse_nested_list(s, syntax::whole(s));
  if (!items.ok()) return "error: " + describe(s, items.error());
  std::string out;
  for (const NestedMeta& item : items.value()) {
    // Separators are written between items, so a trailing comma leaves no trace: `size = 10,`
    // gives `size = 10`.
    if (!out.empty()) out += " | ";
    if (item.is_literal) {
      // The item holds the literal's index in the stream, not its text, so `s` must be the stream
      // that was parsed.
      out += "lit " + testing::token_text(s[item.literal]);
      continue;
    }
    const MetaItem& meta = item.meta;
    out += (meta.leading_colon ? "::" : "") + meta.key_text;
    if (meta.form == MetaForm::kList) {
      // Just the opening delimiter is printed: `a(b, c)` becomes `a list(`. A row therefore says
      // nothing about what the list contains.
      out += " list" + testing::token_text(s[meta.group]);
    } else if (meta.form == MetaForm::kNameValue) {
      // The value is printed from its token range in compact form, which is why `f(a, b)` is
      // expected as `f(a,b)`.
      out += " = " + print_compact(s, meta.value.range.begin, meta.value.range.end);
    }
  }
  return out;
}

// `spanned` returns an empty stream when the source does not lex, so a mistyped row shows up as an
// empty result and not as an error.
std::string describe_list(std::string_view source) { return describe_list(spanned(source)); }

struct ListCase {
  std::string_view input;
  std::string_view expected;
};

class NestedListTest : public ::testing::TestWithParam<ListCase> {};

// One body serves the Forms, Keys and Errors tables below. The input is added to the failure
// message, since the test's name does not contain it.
TEST_P(NestedListTest, Parses) {
  EXPECT_EQ(describe_list(GetParam().input), GetParam().expected) << GetParam().input;
}

// The accepted shapes. `true` and `false` count as literals when they stand alone, and a comma
// inside a call such as `f(a, b)` does not end the item.
INSTANTIATE_TEST_SUITE_P(
    Forms, NestedListTest,
    ::testing::Values(ListCase{.input = "", .expected = ""},
                      ListCase{.input = "result", .expected = "result"},
                      ListCase{.input = "size = 100", .expected = "size = 100"},
                      ListCase{.input = "size = 100, time = 60, result",
                               .expected = "size = 100 | time = 60 | result"},
                      ListCase{.input = "size = 10,", .expected = "size = 10"},
                      ListCase{.input = "a(b, c), d[1], e{}",
                               .expected = "a list( | d list[ | e list{"},
                      // A list's contents are kept as tokens, not parsed, at this point.
                      ListCase{.input = "a(,)", .expected = "a list("},
                      ListCase{.input = "\"x\", 42, 'c', 1.5, b\"y\"",
                               .expected = "lit \"x\" | lit 42 | lit 'c' | lit 1.5 | lit b\"y\""},
                      ListCase{.input = "true, false", .expected = "lit true | lit false"},
                      ListCase{.input = "x = f(a, b), y", .expected = "x = f(a,b) | y"},
                      ListCase{.input = "x = 1 + 2, y = \"s\"", .expected = "x = 1+2 | y = \"s\""},
                      ListCase{.input = "key = u32", .expected = "key = u32"}));

// Which words may form a key. `self`, `Self`, `super` and `crate` pass, other keywords need the
// raw form `r#type`, and the `r#` stays in the key's text. `unsafe` passes as a key by itself, but
// not after a `::`.
INSTANTIATE_TEST_SUITE_P(
    Keys, NestedListTest,
    ::testing::Values(
        ListCase{.input = "a::b = 1", .expected = "a::b = 1"},
        ListCase{.input = "::a::b", .expected = "::a::b"},
        ListCase{.input = "::size = 1", .expected = "::size = 1"},
        ListCase{.input = "self::x, Self, super, crate::y",
                 .expected = "self::x | Self | super | crate::y"},
        ListCase{.input = "unsafe", .expected = "unsafe"},
        ListCase{.input = "unsafe(x)", .expected = "unsafe list("},
        ListCase{.input = "r#type = 1", .expected = "r#type = 1"},
        ListCase{.input = "::type",
                 .expected = "error: expected identifier, found keyword `type` @ type"},
        ListCase{.input = "type = \"u32\"",
                 .expected = "error: expected identifier, found keyword `type` @ type"},
        ListCase{.input = "size = 1, fn",
                 .expected = "error: expected identifier, found keyword `fn` @ fn"},
        ListCase{.input = "a::fn = 1",
                 .expected = "error: expected identifier, found keyword `fn` @ fn"},
        ListCase{.input = "a::unsafe",
                 .expected = "error: expected identifier, found keyword `unsafe` @ unsafe"},
        ListCase{.input = "::unsafe",
                 .expected = "error: expected identifier, found keyword `unsafe` @ unsafe"},
        ListCase{.input = "true = 1",
                 .expected = "error: expected identifier, found keyword `true` @ true"},
        ListCase{.input = "a::1", .expected = "error: expected identifier @ 1"}));

// The part after `@` matters as much as the message: it is the token the user will see marked. In
// `size = 1 time = 2` the value ends at `1`, so the blame falls on `time`. `-1` is refused at its
// `-`, which is a token of its own and not part of the literal.
INSTANTIATE_TEST_SUITE_P(
    Errors, NestedListTest,
    ::testing::Values(
        ListCase{.input = ",", .expected = "error: expected identifier or literal @ ,"},
        ListCase{.input = "a,,", .expected = "error: expected identifier or literal @ ,"},
        ListCase{.input = "-1", .expected = "error: expected identifier or literal @ -"},
        ListCase{.input = "= 1", .expected = "error: expected identifier or literal @ ="},
        ListCase{.input = "(a)", .expected = "error: expected identifier or literal @ ("},
        ListCase{.input = "size = 1 time = 2", .expected = "error: expected `,` @ time"},
        ListCase{.input = "a b", .expected = "error: expected `,` @ b"},
        ListCase{.input = "\"x\" y", .expected = "error: expected `,` @ y"},
        ListCase{.input = "a(b) c", .expected = "error: expected `,` @ c"},
        ListCase{.input = "true false", .expected = "error: expected `,` @ false"},
        // A missing value is blamed on the `=` when nothing follows it.
        ListCase{.input = "size =",
                 .expected = "error: unexpected end of input, expected expression @ ="},
        ListCase{.input = "size = , time = 1", .expected = "error: expected expression @ ,"},
        // The value is one whole expression, an assignment included.
        ListCase{.input = "a = b = c, d", .expected = "a = b=c | d"},
        // The first error ends parsing: the keyword later is not reported.
        ListCase{.input = "a b, type", .expected = "error: expected `,` @ b"}));

// Options another macro hands over as `$m:meta` (or `$l:literal`) come one
// per invisible group, marked `«` and `»` here: each group is its item.
class MetaFragmentTest : public ::testing::TestWithParam<ListCase> {};

// The marks have to become real groups, so this test lexes with `lex_grouped` and calls the
// overload that takes a stream.
TEST_P(MetaFragmentTest, GroupIsTheItemInside) {
  TokenStream s = syntax::testing::lex_grouped(GetParam().input);
  EXPECT_EQ(describe_list(s), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Groups, MetaFragmentTest,
    ::testing::Values(
        ListCase{.input = "«size = 10»", .expected = "size = 10"},
        ListCase{.input = "«size = 10», «result», time = 1",
                 .expected = "size = 10 | result | time = 1"},
        ListCase{.input = "««size = 10»»,", .expected = "size = 10"},
        ListCase{.input = "«key = \"u32\"», «a(b, c)», «::a::b»",
                 .expected = "key = \"u32\" | a list( | ::a::b"},
        ListCase{.input = "«\"x\"», «42»", .expected = "lit \"x\" | lit 42"},
        ListCase{.input = "«»", .expected = "error: expected identifier or literal @ <none>"},
        ListCase{.input = "«a b»", .expected = "error: expected `,` @ b"},
        ListCase{.input = "«a» b", .expected = "error: expected `,` @ b"},
        ListCase{.input = "«a», «,»", .expected = "error: expected identifier or literal @ ,"},
        ListCase{.input = "«type = 1»",
                 .expected = "error: expected identifier, found keyword `type` @ type"}));

// The five tokens are the open, `size`, `=`, `1` and the close, so the range 0..5 takes in both
// invisible delimiters and not just the item inside.
TEST(NestedList, GroupedItemCoversItsGroup) {
  TokenStream s = syntax::testing::lex_grouped("«size = 1», result");
  Result<std::vector<NestedMeta>> items = parse_nested_list(s, syntax::whole(s));
  ASSERT_TRUE(items.ok()) << items.error().message;
  ASSERT_EQ(items.value().size(), 2u);
  EXPECT_EQ(items.value()[0].range.begin, 0u);
  EXPECT_EQ(items.value()[0].range.end, 5u);
  EXPECT_TRUE(s[items.value()[0].range.end - 1].kind == TokenKind::kClose);
}

// Groups inside groups, as deep as a fuzzer likes, end in an error.
TEST(NestedList, DeeplyNestedGroupsAreAnError) {
  // The stream is built by hand and is balanced: 100000 opens, one identifier, 100000 closes. The
  // double group in the table above is accepted, so here it is the depth that must be refused,
  // without exhausting the stack.
  TokenStream s;
  for (int i = 0; i < 100000; ++i) s.open(Delimiter::kNone, static_cast<SpanId>(i));
  s.push_ident("result");
  for (int i = 0; i < 100000; ++i) s.close();
  Result<std::vector<NestedMeta>> items = parse_nested_list(s, syntax::whole(s));
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(items.error().message, "expected identifier or literal");
}

TEST(NestedList, ItemRangesExcludeCommas) {
  // The commas are tokens 5 and 7, so the items cover 0..5, 6..7 and 8..12. The last range
  // includes the closing parenthesis of `a(b)`.
  TokenStream s = spanned("size = 1 + 2, result, a(b)");
  Result<std::vector<NestedMeta>> items = parse_nested_list(s, syntax::whole(s));
  ASSERT_TRUE(items.ok()) << items.error().message;
  ASSERT_EQ(items.value().size(), 3u);
  // Printing the range shows at once whether a comma slipped in or a token was lost.
  EXPECT_EQ(print_compact(s, items.value()[0].range.begin, items.value()[0].range.end), "size=1+2");
  EXPECT_EQ(print_compact(s, items.value()[1].range.begin, items.value()[1].range.end), "result");
  EXPECT_EQ(print_compact(s, items.value()[2].range.begin, items.value()[2].range.end), "a(b)");
}

TEST(NestedList, ParsesInsideAGroup) {
  TokenStream s = spanned("x(a = 1, b), y");
  // Only the group's contents: tokens 2 .. the group's close.
  const uint32_t open = 1;
  // The close is 6 tokens after the open at 1, so this is 2..7 with the end exclusive: `a = 1 ,
  // b`. Neither the `)` at 7 nor the `, y` after it may be read, and a parser that ran on to the
  // end of the stream would fail here.
  const TokenRange inner{open + 1, open + s[open].close_offset};
  Result<std::vector<NestedMeta>> items = parse_nested_list(s, inner);
  ASSERT_TRUE(items.ok()) << items.error().message;
  ASSERT_EQ(items.value().size(), 2u);
  EXPECT_EQ(items.value()[1].meta.key_text, "b");
}

}  // namespace
}  // namespace memoed::args
