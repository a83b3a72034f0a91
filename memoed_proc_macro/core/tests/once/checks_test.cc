// The `#[once]` generator: the order of its checks and the fragments chosen
// by each option combination.
#include <gtest/gtest.h>

#include <string>

#include "helpers/fixture.h"
#include "once/generator.h"
#include "pipeline/expand.h"
#include "tokens/lexer.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed {
namespace {

using memoed::testing::canon;
using memoed::testing::lex_spanned;
using memoed::testing::printed;

// Drives the kOnce expansion from source text to check which fault is reported when an input has
// several, and which spans the generated tokens carry. The stop, flag and span tests pass through
// this helper, where a token's span is its index in the lexed item, so the numbers they expect are
// positions in the item text. The fragment tests bypass it and call the two block builders
// directly with a value shape, so no option parsing or check runs before them.
Result<TokenStream> expand_once(const std::string& attr, const std::string& item) {
  return memoed::testing::expand_text(MacroKind::kOnce, attr, item);
}

struct OnceStopCase {
  std::string attr{};
  // Used by the cases that set no item. It returns a plain u32, which has no generic argument to
  // unwrap, so `result` alone already fails on it.
  std::string item = "fn f(a: u32) -> u32 { a }";
  std::string message{};
};

class OnceStopTest : public ::testing::TestWithParam<OnceStopCase> {};

TEST_P(OnceStopTest, StopsWithTheFirstFailingCheck) {
  const OnceStopCase& c = GetParam();
  auto out = expand_once(c.attr, c.item);
  // The streamed text is evaluated only when the assertion fails. That matters because value()
  // throws on a result that holds an error, which is the expected state here.
  ASSERT_FALSE(out.ok()) << printed(out.value());
  EXPECT_TRUE(out.error().stop);
  EXPECT_EQ(out.error().message, c.message);
}

constexpr char kMethods[] =
    "methods (functions taking 'self') are memoized inside an impl block that carries "
    "`#[memoed_impl]`: add `#[memoed_impl]` to the block";
// Expected by two cases. The second adds an invalid name, which shows that the exclusion is
// checked before the name.
constexpr char kExclusive[] = "the result and option attributes are mutually exclusive";

// Cases with several faults pin the order, since only the message of the earliest check may
// appear. `result, option` on the default item also lacks an inner type, yet the exclusion is
// reported. In the long name, 39 one-byte letters are followed by a two-byte `é`, so a cut after
// 40 bytes would split that character; the expected quote ends before it, with the 39 letters and
// the dots.
INSTANTIATE_TEST_SUITE_P(
    Checks, OnceStopTest,
    ::testing::Values(
        // A receiver comes before everything else.
        OnceStopCase{.attr = "with_memoed_flag, result, option",
                     .item = "fn f(&self) -> u32 { 1 }",
                     .message = kMethods},
        OnceStopCase{.attr = "", .item = "fn f(a: u8, self: Box<Self>) {}", .message = kMethods},
        OnceStopCase{.attr = "result, option", .message = kExclusive},
        OnceStopCase{.attr = "result, option, name = \"two words\"", .message = kExclusive},
        OnceStopCase{.attr = "result",
                     .item = "fn f() {}",
                     .message = "function must return something for result or option attributes"},
        OnceStopCase{.attr = "option",
                     .item = "fn f() -> (u32, u32) { (1, 2) }",
                     .message = "function return type too complex"},
        OnceStopCase{.attr = "result", .message = "function return type has no inner type"},
        // The value type comes before the name of the static.
        OnceStopCase{.attr = "result, name = \"two words\"",
                     .message = "function return type has no inner type"},
        OnceStopCase{.attr = "name = \"two words\"",
                     .message = "`two words` is not a valid identifier"},
        OnceStopCase{.attr = "name = \"\"", .message = "`` is not a valid identifier"},
        // A long name is quoted by its start only, cut at a character.
        OnceStopCase{.attr = "name = \"" + std::string(39, 'x') + "\u00e9 and a page more\"",
                     .message = "`" + std::string(39, 'x') + "...` is not a valid identifier"}));

// Unlike the stop cases, this fault comes back as a successful expansion whose tokens are a
// compile_error call, so ok() is true although the input is refused.
TEST(OnceReturnFlagTest, ComesBeforeTheExclusionAndIsTheWholeOutput) {
  auto out = expand_once("result, option, with_memoed_flag", "fn f(a: u32) -> u32 { a }");
  ASSERT_TRUE(out.ok()) << out.error().message;
  const TokenStream& t = out.value();
  // The exact size proves that nothing of the function is emitted beside the error. It has to be
  // an ASSERT, because the lines below index up to t[8].
  ASSERT_EQ(t.size(), 10u) << printed(t);
  EXPECT_TRUE(t[5].is_ident("compile_error"));
  auto message = string_literal_value(t[8].text);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->ends_with("\nFound type: u32.")) << *message;
  // fn(0) f(1) ((2) a(3) :(4) u32(5) )(6) -(7) >(8) u32(9)
  EXPECT_EQ(t[0].span, 9u);
  // `u32` occurs twice in the item, at 5 as the parameter type and at 9 as the return type. Only
  // the span shows that the error points at the return type.
  EXPECT_EQ(t[8].span, 9u);
}

struct FragmentCase {
  // The options the fragments depend on; `time` < 0 means no `time`.
  int time = -1;
  // At most one of result and option is set in a case, since the expansion refuses the pair.
  bool result = false;
  bool option = false;
  bool with_memoed_flag = false;
  std::string set_cache_block{};
  std::string return_value_block{};
};

class OnceFragmentTest : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(OnceFragmentTest, EachCombinationHasItsFragments) {
  const FragmentCase& c = GetParam();
  const helpers::ValueShape shape = helpers::value_shape(c.result, c.option);
  // Only the presence of a time matters here: 5 and 1 both select kTimedValue, and the number
  // itself reaches neither builder.
  auto set = set_cache_block(shape, c.time >= 0 ? OnceStore::kTimedValue : OnceStore::kValue);
  auto ret = return_value_block(shape, c.with_memoed_flag);
  ASSERT_TRUE(set.ok() && ret.ok());
  // The expectations are written as the templates are, local names included.
  EXPECT_EQ(printed(set.value()), printed(quote(c.set_cache_block, {}).value()));
  // The expected text goes through quote with nothing to substitute and is then printed like the
  // actual fragment, so both sides have the same token spacing however the strings below are
  // split.
  EXPECT_EQ(printed(ret.value()), printed(quote(c.return_value_block, {}).value()));
}

// Without result or option, the local `result` is the value itself, so the store clones `&result`.
// With either one, `if let` rebinds `result` to a reference to the inner value, so the clone takes
// it without `&`, and a None or Err leaves `*memoed` untouched. The return block wraps the clone
// in Some or Ok again. The flag changes only the return block: was_memoed is set on the clone `r`,
// never on the stored value.
INSTANTIATE_TEST_SUITE_P(
    Fragments, OnceFragmentTest,
    ::testing::Values(
        FragmentCase{.set_cache_block = "*memoed = ::core::option::Option::Some("
                                        "::core::clone::Clone::clone(&result));",
                     .return_value_block = "return ::core::clone::Clone::clone(result)"},
        FragmentCase{.time = 5,
                     .set_cache_block = "*memoed = ::core::option::Option::Some(("
                                        "::memoed::web_time::Instant::now(), "
                                        "::core::clone::Clone::clone(&result)));",
                     .return_value_block = "return ::core::clone::Clone::clone(result)"},
        FragmentCase{.option = true,
                     .with_memoed_flag = true,
                     .set_cache_block = "if let ::core::option::Option::Some(result) = &result { "
                                        "*memoed = ::core::option::Option::Some("
                                        "::core::clone::Clone::clone(result)); }",
                     .return_value_block = "let mut r = ::core::clone::Clone::clone(result); "
                                           "r.was_memoed = true; "
                                           "return ::core::option::Option::Some(r)"},
        FragmentCase{.time = 5,
                     .option = true,
                     .set_cache_block = "if let ::core::option::Option::Some(result) = &result { "
                                        "*memoed = ::core::option::Option::Some(("
                                        "::memoed::web_time::Instant::now(), "
                                        "::core::clone::Clone::clone(result))); }",
                     .return_value_block = "return ::core::option::Option::Some("
                                           "::core::clone::Clone::clone(result))"},
        FragmentCase{.result = true,
                     .set_cache_block = "if let ::core::result::Result::Ok(result) = &result { "
                                        "*memoed = ::core::option::Option::Some("
                                        "::core::clone::Clone::clone(result)); }",
                     .return_value_block = "return ::core::result::Result::Ok("
                                           "::core::clone::Clone::clone(result))"},
        FragmentCase{.time = 1,
                     .result = true,
                     .with_memoed_flag = true,
                     .set_cache_block = "if let ::core::result::Result::Ok(result) = &result { "
                                        "*memoed = ::core::option::Option::Some(("
                                        "::memoed::web_time::Instant::now(), "
                                        "::core::clone::Clone::clone(result))); }",
                     .return_value_block = "let mut r = ::core::clone::Clone::clone(result); "
                                           "r.was_memoed = true; "
                                           "return ::core::result::Result::Ok(r)"},
        FragmentCase{.with_memoed_flag = true,
                     .set_cache_block = "*memoed = ::core::option::Option::Some("
                                        "::core::clone::Clone::clone(&result));",
                     .return_value_block = "let mut r = ::core::clone::Clone::clone(result); "
                                           "r.was_memoed = true; return r"}));

// The names derived from the function take its name's span; the fixed local
// names are written at the call site, so they resolve as the user's own.
TEST(OnceSpansTest, DerivedNamesTakeTheFunctionNameSpan) {
  // fn(0) load(1) ((2) )(3) -(4) >(5) u32(6) {(7) 1(8) }(9)
  auto out = expand_once("", "fn load() -> u32 { 1 }");
  ASSERT_TRUE(out.ok()) << out.error().message;
  const TokenStream& t = out.value();
  int bodies = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    // The static, the priming function and the function itself are all named after `load`, token 1
    // of the item.
    if (tok.is_ident("LOAD") || tok.is_ident("load_prime_cache") || tok.is_ident("load")) {
      EXPECT_EQ(tok.span, 1u) << tok.text;
    }
    if (tok.is_ident("memoed") || tok.is_ident("result") || tok.is_ident("now") ||
        tok.is_ident("inner")) {
      EXPECT_EQ(tok.span, kCallSite) << tok.text << " at " << i;
    }
    // Braces written by the templates do not count: only the opening brace copied from the user's
    // body has span 7, its index in the item.
    if (tok.is_open(Delimiter::kBrace) && tok.span == 7u) ++bodies;
  }
  // The body is in the inner function of each generated function.
  EXPECT_EQ(bodies, 2);
}

}  // namespace
}  // namespace memoed
