/*
 * Checks how a function's signature and the macro's options become the key type, the key
 * expression and the stored value type. Each table row holds an item as text; the test parses it,
 * passes its tokens and signature through the helpers, and compares printed token text, so spacing
 * in the tables does not matter. A row describes either a success or a refusal, and a non-empty
 * `stop` selects the refusal. Rows with marked invisible groups take a separate lexing path but
 * run through the same test bodies, as extra instantiations of the two suites.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "helpers/fixture.h"
#include "helpers/helpers.h"
#include "helpers/signature.h"
#include "helpers/value_type.h"
#include "syntax/syntax_test_util.h"

namespace memoed::helpers {
namespace {

using memoed::testing::canon;
using memoed::testing::parse_fn;
using memoed::testing::printed;

using Text = std::optional<std::string>;

// `«` and `»` in `item` mark invisible groups, as macro_rules! fragments
// reach the macros.
memoed::testing::ParsedFn parse_item(const std::string& item) {
  // The mark is searched for as a string because in UTF-8 it takes more than one byte. Unmarked
  // items go through parse_fn, which numbers the spans; marked ones need lex_grouped to turn the
  // marks into groups.
  if (item.find("«") == std::string::npos) return parse_fn(item);
  // Filled the way parse_fn fills it: the tokens stay beside the parsed item because the helpers
  // take both, and `error` stays empty on success, which is what the tests assert first.
  memoed::testing::ParsedFn p;
  p.tokens = syntax::testing::lex_grouped(item);
  Result<syntax::FnItem> fn = syntax::parse_fn_item(p.tokens);
  if (fn.ok()) {
    p.fn = std::move(fn).value();
  } else {
    p.error = fn.error().message;
  }
  return p;
}

// One row of the key table. The rows use designated initializers, which in C++ must follow
// declaration order, so moving a field here means reordering the rows as well.
struct KeyCase {
  std::string item{};
  // For this and the next two fields, nullopt means the option was not given. That is distinct
  // from a given text that fails to parse, and the two lead to different messages.
  Text key{};
  Text convert{};
  Text ty{};
  // Compared only when `stop` is empty. An empty text is a real expectation: with `convert` and
  // `ty` but no `key`, the key type comes back with no tokens, while the key expression is still
  // the convert block.
  std::string key_ty{};
  std::string key_expr{};
  std::string stop{};  // the whole message, or its beginning when it ends in ": "
};

class CacheKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Types and names are collected separately from the same parameter list and then combined. For `a:
// u32` they give `u32` and `a`, from which the default key becomes type `(u32)` and expression
// `(::core::clone::Clone::clone(&a))`.
TEST_P(CacheKeyTest, KeyTypeAndExpressionOrStop) {
  const KeyCase& c = GetParam();
  auto p = parse_item(c.item);
  ASSERT_EQ(p.error, "") << c.item;
  auto types = get_input_types(p.tokens, p.fn.sig.params);
  auto names = get_input_names(p.tokens, p.fn.sig.params);
  // Both results are read with value() on the next line, so a failure has to end the test here.
  // The refusals in the table are expected from make_cache_key_type, not from these two steps.
  ASSERT_TRUE(types.ok() && names.ok());
  auto key = make_cache_key_type(c.key, c.convert, c.ty, types.value(), names.value());
  // From here a row is a refusal, and its `key_ty` and `key_expr` are ignored.
  if (!c.stop.empty()) {
    // The streamed text is evaluated only when the assertion fails, which is exactly when `key`
    // holds a value to print.
    ASSERT_FALSE(key.ok()) << printed(key.value().key_expr);
    EXPECT_TRUE(key.error().stop);
    // A trailing colon and space marks a message that goes on with the parser's own description.
    // Only the fixed beginning is compared, so rewording a parser error does not break these rows.
    if (c.stop.ends_with(": ")) {
      EXPECT_TRUE(key.error().message.starts_with(c.stop)) << key.error().message;
      // A prefix match alone would also accept a message that ends at the colon. For "unable to
      // parse cache key type: " at least one more character has to follow.
      EXPECT_GT(key.error().message.size(), c.stop.size()) << "the parser's description is missing";
    } else {
      EXPECT_EQ(key.error().message, c.stop);
    }
    return;
  }
  ASSERT_TRUE(key.ok()) << key.error().message;
  // Expected text passes through the same lexer and printer as the result. If a row's text does
  // not lex, canon returns a "<lex error: ...>" string, so the mistake shows up in the failure
  // output.
  EXPECT_EQ(printed(key.value().cache_key_ty), canon(c.key_ty));
  EXPECT_EQ(printed(key.value().key_expr), canon(c.key_expr));
}

// A single parameter gives `(u32)` without a trailing comma, which Rust reads as plain `u32` in
// parentheses. A parameter that is a plain name, with or without `mut`, is cloned under that name;
// other patterns use `__memoed_arg` and their position in the list, counted from 0. Thus `&n, s`
// gives `__memoed_arg0` and `s`. The refusal rows also fix the order of checks: a missing
// `convert` first, then the key type, then the block. Both texts must be used up whole, so `u32
// u32` and `{ a } { b }` fail.
INSTANTIATE_TEST_SUITE_P(
    Keys, CacheKeyTest,
    ::testing::Values(
        KeyCase{.item = "fn f(a: u32, b: String) {}",
                .key_ty = "(u32, String)",
                .key_expr = "(::core::clone::Clone::clone(&a), ::core::clone::Clone::clone(&b))"},
        KeyCase{.item = "fn f(mut a: u32) {}",
                .key_ty = "(u32)",
                .key_expr = "(::core::clone::Clone::clone(&a))"},
        KeyCase{.item = "fn f() {}", .key_ty = "()", .key_expr = "()"},
        // Twelve elements make one tuple; more are nested in tuples of
        // twelve, which the standard library still hashes.
        KeyCase{
            .item = "fn f(a: u8, b: u8, c: u8, d: u8, e: u8, g: u8, h: u8, i: u8, j: u8, k: u8, "
                    "l: u8, m: u8) {}",
            .key_ty = "(u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8)",
            .key_expr = "(::core::clone::Clone::clone(&a), ::core::clone::Clone::clone(&b), "
                        "::core::clone::Clone::clone(&c), ::core::clone::Clone::clone(&d), "
                        "::core::clone::Clone::clone(&e), ::core::clone::Clone::clone(&g), "
                        "::core::clone::Clone::clone(&h), ::core::clone::Clone::clone(&i), "
                        "::core::clone::Clone::clone(&j), ::core::clone::Clone::clone(&k), "
                        "::core::clone::Clone::clone(&l), ::core::clone::Clone::clone(&m))"},
        KeyCase{
            .item = "fn f(a: u8, b: u8, c: u8, d: u8, e: u8, g: u8, h: u8, i: u8, j: u8, k: u8, "
                    "l: u8, m: u8, n: u16) {}",
            .key_ty = "((u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8), (u16))",
            .key_expr = "((::core::clone::Clone::clone(&a), ::core::clone::Clone::clone(&b), "
                        "::core::clone::Clone::clone(&c), ::core::clone::Clone::clone(&d), "
                        "::core::clone::Clone::clone(&e), ::core::clone::Clone::clone(&g), "
                        "::core::clone::Clone::clone(&h), ::core::clone::Clone::clone(&i), "
                        "::core::clone::Clone::clone(&j), ::core::clone::Clone::clone(&k), "
                        "::core::clone::Clone::clone(&l), ::core::clone::Clone::clone(&m)), "
                        "(::core::clone::Clone::clone(&n)))"},
        KeyCase{.item = "fn f((a, b): (u32, u32), ref c: &str) {}",
                .key_ty = "((u32, u32), &str)",
                .key_expr = "(::core::clone::Clone::clone(&__memoed_arg0), "
                            "::core::clone::Clone::clone(&__memoed_arg1))"},
        // A reference stays a reference: the clone is of the reference itself.
        KeyCase{.item = "fn f(&n: &'static u32, s: &'static str) {}",
                .key_ty = "(&'static u32, &'static str)",
                .key_expr = "(::core::clone::Clone::clone(&__memoed_arg0), "
                            "::core::clone::Clone::clone(&s))"},
        // `ty` alone keeps the default tuple key.
        KeyCase{.item = "fn f(a: u32) {}",
                .ty = "MyStore",
                .key_ty = "(u32)",
                .key_expr = "(::core::clone::Clone::clone(&a))"},
        KeyCase{.item = "fn f(a: u32, b: u32) {}",
                .key = "String",
                .convert = R"({ format!("{}{}", a, b) })",
                .key_ty = "String",
                .key_expr = R"({ format!("{}{}", a, b) })"},
        // With `key`, `ty` is not looked at.
        KeyCase{.item = "fn f(a: u32) {}",
                .key = "u64",
                .convert = "{ a as u64 }",
                .ty = "S",
                .key_ty = "u64",
                .key_expr = "{ a as u64 }"},
        KeyCase{.item = "fn f(a: u32) {}",
                .convert = "{ a.to_string() }",
                .ty = "MyStore",
                .key_ty = "",
                .key_expr = "{ a.to_string() }"},
        KeyCase{.item = "fn f(a: u32) {}", .key = "u64", .stop = "key requires convert to be set"},
        KeyCase{.item = "fn f(a: u32) {}",
                .key = "u64",
                .ty = "S",
                .stop = "key requires convert to be set"},
        // A faulty key type is not parsed before the missing convert is seen.
        KeyCase{.item = "fn f(a: u32) {}", .key = "Vec<", .stop = "key requires convert to be set"},
        KeyCase{.item = "fn f(a: u32) {}",
                .convert = "{ a.to_string() }",
                .stop = "convert requires key or type to be set"},
        KeyCase{.item = "fn f(a: u32) {}",
                .key = "String",
                .convert = "a.to_string()",
                .stop = "unable to parse key convert block: "},
        KeyCase{.item = "fn f(a: u32) {}",
                .key = "Vec<",
                .convert = "{ a }",
                .stop = "unable to parse cache key type: "},
        // Both faulty: the key type is parsed first.
        KeyCase{.item = "fn f(a: u32) {}",
                .key = "u32 u32",
                .convert = "a",
                .stop = "unable to parse cache key type: "},
        // A text that does not even lex is a parse failure too.
        KeyCase{.item = "fn f(a: u32) {}",
                .key = "String",
                .convert = "{ \"open }",
                .stop = "unable to parse key convert block: "},
        KeyCase{.item = "fn f(a: u32) {}",
                .convert = "{ a } { b }",
                .ty = "S",
                .stop = "unable to parse key convert block: "}));

// The option texts are lexed from strings, so their tokens have no place of their own in the item.
// They must carry kCallSite and not the small index spans that parse_fn gives to item tokens.
TEST(CacheKeyTest, OptionTextTokensAreAtTheCallSite) {
  // Types and names can be empty because `key` together with `convert` replaces the default tuple
  // built from the parameters.
  auto key = make_cache_key_type(std::string("u64"), std::string("{ 1 }"), std::nullopt, {}, {});
  ASSERT_TRUE(key.ok());
  for (const Token& t : key.value().cache_key_ty.tokens()) EXPECT_EQ(t.span, kCallSite);
  for (const Token& t : key.value().key_expr.tokens()) EXPECT_EQ(t.span, kCallSite);
}

// One row of the value table. With both flags false the whole return type is stored; with one of
// them set, its first generic argument is. `value_ty` counts only when `stop` is empty.
struct ValueCase {
  std::string item{};
  bool result = false;
  bool option = false;
  std::string value_ty{};
  std::string stop{};
};

class ValueTypeTest : public ::testing::TestWithParam<ValueCase> {};

// The signature is first summarised by get_output_info, and find_value_type then gets both the
// parsed output type and the summary's `output_ty`.
TEST_P(ValueTypeTest, StoredValueTypeOrStop) {
  const ValueCase& c = GetParam();
  auto p = parse_item(c.item);
  ASSERT_EQ(p.error, "") << c.item;
  OutputInfo info = get_output_info(p.tokens, p.fn.sig);
  auto ty = find_value_type(c.result, c.option, p.tokens, p.fn.sig.output_type, info.output_ty);
  if (!c.stop.empty()) {
    ASSERT_FALSE(ty.ok()) << printed(ty.value());
    // These refusals have `stop` set, unlike those of check_output_compiles, whose tests expect it
    // to be clear.
    EXPECT_TRUE(ty.error().stop);
    // Compared whole, since these messages are fixed texts with no parser description at the end.
    EXPECT_EQ(ty.error().message, c.stop);
    return;
  }
  ASSERT_TRUE(ty.ok()) << ty.error().message;
  EXPECT_EQ(printed(ty.value()), canon(c.value_ty));
}

// The inner type is taken by position: `Cow<'a, str>` yields the lifetime `'a`, and `Return<u32>`
// inside a `Result` stays wrapped. The `>` of `->` in `Box<dyn Fn(u32) -> u32>` must not close the
// argument list. Only a path is opened; a reference, tuple, array or `impl` type is too complex. A
// path without angle brackets has no inner type, while `Result<>` has the brackets but no first
// argument and gets a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueTypeTest,
    ::testing::Values(
        ValueCase{.item = "fn f() -> u32 {}", .value_ty = "u32"},
        ValueCase{.item = "fn f() {}", .value_ty = "()"},
        ValueCase{.item = "fn f() -> &'static [u8] {}", .value_ty = "&'static [u8]"},
        ValueCase{.item = "fn f() -> Result<u32, MyError> {}", .result = true, .value_ty = "u32"},
        ValueCase{.item = "fn f() -> Option<String> {}", .option = true, .value_ty = "String"},
        ValueCase{
            .item = "fn f() -> std::io::Result<Vec<u8>> {}", .result = true, .value_ty = "Vec<u8>"},
        ValueCase{
            .item = "fn f() -> Option<(u32, u32)> {}", .option = true, .value_ty = "(u32, u32)"},
        // The type's name plays no part.
        ValueCase{.item = "fn f() -> Vec<u32> {}", .option = true, .value_ty = "u32"},
        ValueCase{.item = "fn f() -> Cow<'a, str> {}", .result = true, .value_ty = "'a"},
        ValueCase{.item = "fn f() -> Result<memoed::Return<u32>, E> {}",
                  .result = true,
                  .value_ty = "memoed::Return<u32>"},
        ValueCase{.item = "fn f() -> u32 {}",
                  .result = true,
                  .option = true,
                  .stop = "the result and option attributes are mutually exclusive"},
        // Decided before the return type is looked at.
        ValueCase{.item = "fn f() {}",
                  .result = true,
                  .option = true,
                  .stop = "the result and option attributes are mutually exclusive"},
        ValueCase{.item = "fn f() {}",
                  .result = true,
                  .stop = "function must return something for result or option attributes"},
        ValueCase{.item = "fn f() {}",
                  .option = true,
                  .stop = "function must return something for result or option attributes"},
        ValueCase{.item = "fn f() -> u32 {}",
                  .result = true,
                  .stop = "function return type has no inner type"},
        ValueCase{.item = "fn f() -> MyResult {}",
                  .option = true,
                  .stop = "function return type has no inner type"},
        ValueCase{.item = "fn f() -> Box<dyn Fn(u32) -> u32> {}",
                  .result = true,
                  .value_ty = "dyn Fn(u32) -> u32"},
        ValueCase{.item = "fn f() -> &Result<u32, E> {}",
                  .result = true,
                  .stop = "function return type too complex"},
        ValueCase{.item = "fn f() -> (u32, u8) {}",
                  .option = true,
                  .stop = "function return type too complex"},
        ValueCase{.item = "fn f() -> [Option<u8>; 2] {}",
                  .option = true,
                  .stop = "function return type too complex"},
        ValueCase{.item = "fn f() -> impl Iterator<Item = u8> {}",
                  .option = true,
                  .stop = "function return type too complex"},
        ValueCase{.item = "fn f() -> Result<> {}",
                  .result = true,
                  .stop = "called `Option::unwrap()` on a `None` value"}));

// Types and patterns from macro_rules! fragments, marked `«` `»`.
INSTANTIATE_TEST_SUITE_P(
    Fragments, CacheKeyTest,
    ::testing::Values(KeyCase{
        .item = "fn f(«mut a»: «u32», «(b, c)»: «(u8, u8)») {}",
        .key_ty = "(u32, (u8, u8))",
        .key_expr =
            "(::core::clone::Clone::clone(&a), ::core::clone::Clone::clone(&__memoed_arg1))"}));

// An invisible group must not hide the type inside it, even when groups are nested:
// `««Option<«Vec<u8>»>»»` still yields `Vec<u8>`. The refusals stay the same too, so a grouped
// reference is too complex and a grouped `u32` has no inner type. The prefix has to differ from
// `Values`, because GoogleTest needs a distinct name for each instantiation of one suite.
INSTANTIATE_TEST_SUITE_P(
    Fragments, ValueTypeTest,
    ::testing::Values(
        ValueCase{.item = "fn f() -> «Result<u32, E>» {}", .result = true, .value_ty = "u32"},
        ValueCase{
            .item = "fn f() -> ««Option<«Vec<u8>»>»» {}", .option = true, .value_ty = "Vec<u8>"},
        ValueCase{.item = "fn f() -> «Result<u32, E>» {}", .value_ty = "Result<u32, E>"},
        ValueCase{.item = "fn f() -> «&'static Result<u32, E>» {}",
                  .result = true,
                  .stop = "function return type too complex"},
        ValueCase{.item = "fn f() -> «u32» {}",
                  .option = true,
                  .stop = "function return type has no inner type"}));

}  // namespace
}  // namespace memoed::helpers
