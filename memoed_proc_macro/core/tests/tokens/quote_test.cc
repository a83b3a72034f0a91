/*
 * Checks the template filler `quote`: placeholders in a template text are replaced by bound token
 * streams, and the outcome is compared as text, token by token, or as an error message. Two
 * parameterized suites run tables of templates that must fill and templates that must be refused.
 * The tests outside the tables look at what printed text can't show, such as spans, sources, group
 * ends and joint flags, and at many similar templates filled in one thread. Bindings are built by
 * small helpers that lex a text and stamp its tokens with a span chosen by the test, so a token in
 * the output can be traced to its binding.
 */
#include "tokens/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "token_dump.h"
#include "tokens/lexer.h"
#include "tokens/printer.h"

namespace memoed {
namespace {

using testing::dump;

// A fragment as if it came from the compiler's input: span and source set.
TokenStream fragment(const char* text, SpanId span) {
  // A text that does not lex gives an empty stream and no failure here, so a typo in a test's
  // fragment shows up later as tokens missing from the output.
  auto r = lex(text, span);
  TokenStream out;
  if (!r.ok()) return out;
  for (Token t : r.value().tokens()) {
    // Set to the same number as the span, so the tests can tell a fragment's token from a template
    // token, whose source is `kNoSource`.
    t.source = span;
    out.push(std::move(t));
  }
  return out;
}

// Builds a list binding. Each element gets the next span, so `fragments({"(a)", "b"}, 20)` gives
// every token of `(a)` span 20 and `b` span 21. Leave room between the numbers of two lists in one
// test if their spans are to be told apart.
std::vector<TokenStream> fragments(std::vector<const char*> texts, SpanId first_span) {
  std::vector<TokenStream> out;
  for (const char* t : texts) out.push_back(fragment(t, first_span++));
  return out;
}

// One row of the table of templates that fill. A binding holds either one stream or a vector of
// streams, and that choice decides whether its placeholder counts as single or as a list.
struct QuoteCase {
  const char* name;
  const char* tmpl;
  Bindings bindings;
  const char* printed;
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, Fills) {
  const QuoteCase& c = GetParam();
  auto r = quote(c.tmpl, c.bindings);
  // Must be an ASSERT, because the next line reads the value, which exists only on success.
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The printer puts its own spacing between tokens, so `f(#args)` with an empty fragment is
  // expected as `f ( )`, whatever the template's layout.
  EXPECT_EQ(print(r.value()), c.printed);
}

// Each row's name becomes part of the test's name, so it must be unique in this table and use only
// letters, digits and underscores. In a repetition the list sets the number of rounds and a single
// binding is repeated in each: `k` = a, b with `t` = u32 gives `a : u32 , b : u32`. The separator
// stands only between rounds, and an empty list leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Templates, QuoteTest,
    ::testing::Values(
        QuoteCase{.name = "no_placeholders",
                  .tmpl = "let x = 1 ;",
                  .bindings = {},
                  .printed = "let x = 1 ;"},
        QuoteCase{.name = "single",
                  .tmpl = "#vis fn #name() -> #ty { todo!() }",
                  .bindings = {{"vis", fragment("pub(crate)", 1)},
                               {"name", fragment("fib", 2)},
                               {"ty", fragment("Vec<u8>", 3)}},
                  .printed = "pub ( crate ) fn fib ( ) -> Vec < u8 > { todo ! ( ) }"},
        QuoteCase{.name = "same_name_twice",
                  .tmpl = "#a + #a",
                  .bindings = {{"a", fragment("x", 1)}},
                  .printed = "x + x"},
        QuoteCase{.name = "empty_fragment",
                  .tmpl = "f(#args)",
                  .bindings = {{"args", TokenStream{}}},
                  .printed = "f ( )"},
        QuoteCase{.name = "comma_repetition",
                  .tmpl = "(#(#names.clone()),*)",
                  .bindings = {{"names", fragments({"a", "b", "c"}, 10)}},
                  .printed = "( a . clone ( ) , b . clone ( ) , c . clone ( ) )"},
        QuoteCase{.name = "plain_repetition",
                  .tmpl = "#(let #n = #v;)*",
                  .bindings = {{"n", fragments({"a", "b"}, 10)}, {"v", fragments({"1", "2"}, 20)}},
                  .printed = "let a = 1 ; let b = 2 ;"},
        QuoteCase{.name = "other_separator",
                  .tmpl = "#(#s);*",
                  .bindings = {{"s", fragments({"x()", "y()"}, 10)}},
                  .printed = "x ( ) ; y ( )"},
        QuoteCase{.name = "single_repeated_in_repetition",
                  .tmpl = "#(#k: #t),*",
                  .bindings = {{"k", fragments({"a", "b"}, 10)}, {"t", fragment("u32", 5)}},
                  .printed = "a : u32 , b : u32"},
        QuoteCase{.name = "empty_list",
                  .tmpl = "f(#(#x),*)",
                  .bindings = {{"x", std::vector<TokenStream>{}}},
                  .printed = "f ( )"},
        QuoteCase{.name = "repetition_in_nested_groups",
                  .tmpl = "{ [ ( #(#x)* ) ] }",
                  .bindings = {{"x", fragments({"1", "2"}, 10)}},
                  .printed = "{ [ ( 1 2 ) ] }"},
        QuoteCase{.name = "groups_inside_repetition",
                  .tmpl = "#( { [#x] } ),*",
                  .bindings = {{"x", fragments({"1", "2"}, 10)}},
                  .printed = "{ [ 1 ] } , { [ 2 ] }"},
        QuoteCase{.name = "literal_hash_before_bracket",
                  .tmpl = "#[doc = #text] #![inner] # = #;",
                  .bindings = {{"text", fragment("\"hello\"", 4)}},
                  .printed = "# [ doc = \"hello\" ] #! [ inner ] # = #;"},
        // The local names of generated code take a prefix no user name has;
        // fields, methods, path segments, attributes and placeholders keep
        // theirs.
        QuoteCase{.name = "local_names",
                  .tmpl = "let key = #key; if let Some(r) = cache.get(&key) { r.key } "
                          "memoed::now(Instant::now(), *memoed) #[inner] inner(keys)",
                  .bindings = {{"key", fragment("key", 4)}},
                  .printed = "let __memoed_key = key ; if let Some ( __memoed_r ) = "
                             "__memoed_cache . get ( & __memoed_key ) { __memoed_r . key } "
                             "memoed :: now ( Instant :: now ( ) , * __memoed_guard ) "
                             "# [ inner ] __memoed_inner ( keys )"},
        QuoteCase{.name = "hash_at_end", .tmpl = "a #", .bindings = {}, .printed = "a #"},
        QuoteCase{.name = "path_joins",
                  .tmpl = "#krate::#item",
                  .bindings = {{"krate", fragment("memoed", 1)}, {"item", fragment("Cached", 2)}},
                  .printed = "memoed :: Cached"},
        QuoteCase{.name = "unused_bindings",
                  .tmpl = "x",
                  .bindings = {{"unused", fragment("y", 1)}, {"unused_list", fragments({"z"}, 2)}},
                  .printed = "x"}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

TEST(QuoteTest, TemplateTokensAreCallSiteAndFragmentsKeepTheirOwn) {
  // The list has two elements, so the `+` before the `*` is written once, between them. The output
  // is nine tokens: let 0, key 1, = 2, ( 3, a 4, ) 5, + 6, b 7, ; 8. The indices below rely on
  // this order.
  auto r = quote("let #name = #(#v)+*;",
                 {{"name", fragment("key", 7)}, {"v", fragments({"(a)", "b"}, 20)}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  const TokenStream& s = r.value();
  EXPECT_EQ(dump(s), "id:let id:key p:= ( id:a ) p:+ id:b p:;");
  // let
  EXPECT_EQ(s[0].span, kCallSite);
  EXPECT_EQ(s[0].source, kNoSource);
  // key: the fragment's own token, source kept for reuse.
  EXPECT_EQ(s[1].span, 7u);
  EXPECT_EQ(s[1].source, 7u);
  EXPECT_EQ(s[2].span, kCallSite);
  // ( a ) from the first list element, group intact.
  EXPECT_EQ(s[3].span, 20u);
  EXPECT_EQ(s[3].source, 20u);
  // One past the closing parenthesis at 5, so the group's extent is counted in the output's
  // indices and not in the fragment's own.
  EXPECT_EQ(s.tree_end(3), 6u);
  EXPECT_EQ(s[4].span, 20u);
  // The separator is a template token.
  EXPECT_EQ(s[6].span, kCallSite);
  EXPECT_EQ(s[7].span, 21u);
  EXPECT_EQ(s[8].span, kCallSite);
}

TEST(QuoteTest, GroupsAroundFragmentsCloseCorrectly) {
  // Output indices: f 0, ( 1, { 2, x 3, } 4, comma 5, [ 6, y 7, ] 8, ) 9, + 10, 1 11. A group from
  // the template holds one from a fragment and another from the template, and each end checked
  // below is one past its own closing token.
  auto r = quote("f(#a, [#b]) + 1", {{"a", fragment("{ x }", 1)}, {"b", fragment("y", 2)}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  const TokenStream& s = r.value();
  EXPECT_EQ(dump(s), "id:f ( { id:x } p:, [ id:y ] ) p:+ lit:1");
  EXPECT_EQ(s.tree_end(1), 10u);
  EXPECT_EQ(s.tree_end(2), 5u);
  EXPECT_EQ(s.tree_end(6), 9u);
}

TEST(QuoteTest, PunctBeforePlaceholderIsNotJoint) {
  // Without this `=` and a fragment starting with `=` would print as `==`.
  auto r = quote("x =#v", {{"v", fragment("= y", 1)}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  // `p:` rather than `pj:` shows that neither `=` is joint, which the token dump makes visible
  // apart from the printer's spacing.
  EXPECT_EQ(dump(r.value()), "id:x p:= p:= id:y");
  EXPECT_EQ(print(r.value()), "x = = y");
}

// The kept templates are found by length and edges, so texts alike in both
// share a probe chain; past the table's limit the rest are lexed each time.
// Every text must still fill as itself, the first ones kept included.
TEST(QuoteTest, ManyTemplatesAlikeAtTheEdgesEachFillAsThemselves) {
  // Six digits between the same first and last sixteen bytes.
  const auto number = [](int n) {
    // Pads with zeros so that every template has the same length: 7 becomes `000007` and 1499
    // becomes `001499`. The pad count is unsigned, so `n` must not have more than six digits.
    std::string digits = std::to_string(n);
    return std::string(6 - digits.size(), '0') + digits;
  };
  // Filled inside the thread and read only after `join`, so it needs no lock. The assertion waits
  // until then because a failed ASSERT in the lambda would leave only the lambda.
  std::vector<std::string> failures;
  // A thread of its own starts with no kept templates.
  std::thread([&] {
    // The second round asks for all 1500 texts again, when the table has already seen each of
    // them, so both first use and reuse are checked.
    for (int round = 0; round < 2; ++round) {
      for (int n = 0; n < 1500; ++n) {
        const std::string tmpl =
            "let first_sixteen_b = #v + " + number(n) + " + tail_of_sixteen_b ;";
        auto r = quote(tmpl, {{"v", fragment("x", 1)}});
        // The same digits with `#v` replaced by `x`, already spaced as the printer writes it. Had
        // another template been taken by mistake, its number would differ here.
        const std::string want =
            "let first_sixteen_b = x + " + number(n) + " + tail_of_sixteen_b ;";
        if (!r.ok() || print(r.value()) != want) failures.push_back(tmpl);
      }
    }
  }).join();
  // The streamed message is evaluated only when the assertion fails, so `failures[0]` is never
  // read from an empty vector.
  ASSERT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures[0];
}

// One row of the table of templates that must be refused. `message_part` need only occur somewhere
// in the message, so the wording around it can change freely.
struct QuoteErrorCase {
  const char* name;
  const char* tmpl;
  Bindings bindings;
  const char* message_part;
};

class QuoteErrorTest : public ::testing::TestWithParam<QuoteErrorCase> {};

TEST_P(QuoteErrorTest, Stops) {
  const QuoteErrorCase& c = GetParam();
  auto r = quote(c.tmpl, c.bindings);
  // The value is printed only when `quote` unexpectedly succeeded, which is the one case where
  // there is a value to print.
  ASSERT_FALSE(r.ok()) << print(r.value());
  EXPECT_TRUE(r.error().stop);
  EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << r.error().message;
}

// Covers a name with no binding, lists of unequal length (2 against 1), a list used outside a
// repetition, a repetition with no list to set its count, a repetition without its `*`, and a
// template with an unclosed brace.
INSTANTIATE_TEST_SUITE_P(
    Errors, QuoteErrorTest,
    ::testing::Values(QuoteErrorCase{.name = "unbound",
                                     .tmpl = "fn #missing() {}",
                                     .bindings = {},
                                     .message_part = "unbound placeholder `#missing`"},
                      QuoteErrorCase{.name = "unbound_in_repetition",
                                     .tmpl = "#(#a #gone),*",
                                     .bindings = {{"a", fragments({"x"}, 1)}},
                                     .message_part = "unbound placeholder `#gone`"},
                      QuoteErrorCase{.name = "uneven",
                                     .tmpl = "#(#a: #b),*",
                                     .bindings = {{"a", fragments({"x", "y"}, 1)},
                                                  {"b", fragments({"u8"}, 5)}},
                                     .message_part = "`#a` has 2 elements, `#b` has 1"},
                      QuoteErrorCase{.name = "list_outside_repetition",
                                     .tmpl = "f(#a)",
                                     .bindings = {{"a", fragments({"x"}, 1)}},
                                     .message_part = "placeholder `#a` is a list"},
                      QuoteErrorCase{.name = "no_list_in_repetition",
                                     .tmpl = "#(#a),*",
                                     .bindings = {{"a", fragment("x", 1)}},
                                     .message_part = "names no list placeholder"},
                      QuoteErrorCase{.name = "missing_star",
                                     .tmpl = "#(#a),",
                                     .bindings = {{"a", fragments({"x"}, 1)}},
                                     .message_part = "must end in `*`"},
                      QuoteErrorCase{.name = "bad_template",
                                     .tmpl = "fn f() {",
                                     .bindings = {},
                                     .message_part = "unclosed delimiter `{`"}),
    [](const ::testing::TestParamInfo<QuoteErrorCase>& info) {
      return std::string(info.param.name);
    });

// Compares the whole message, unlike the table above, to pin down that the template's text is
// quoted after the reason.
TEST(QuoteErrorTest, MessageNamesTheTemplate) {
  auto r = quote("static #cache_ident: u8 = 0;", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "unbound placeholder `#cache_ident` in template `static #cache_ident: u8 = 0;`");
}

}  // namespace
}  // namespace memoed
