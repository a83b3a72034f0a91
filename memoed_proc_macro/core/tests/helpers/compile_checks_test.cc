// Which inputs check_output_compiles refuses, and that it leaves alone the
// near misses that compile.
#include <gtest/gtest.h>

#include <string>

#include "helpers/fixture.h"
#include "helpers/helpers.h"
#include "syntax/parser.h"
#include "syntax/syntax_test_util.h"
#include "tokens/literal.h"

namespace memoed {
namespace {

using memoed::testing::parse_fn;

struct CheckCase {
  std::string item{};
  bool params_in_key = true;
  bool body_keeps_generics = true;
  std::string value_ty = "u32";
  std::string store_name = "F";
  bool body_keeps_lifetimes = false;
  bool value_read_back = false;
  std::string message_start{};  // empty: accepted
};

class CompileCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CompileCheckTest, RefusesOnlyWhatCannotCompile) {
  const CheckCase& c = GetParam();
  auto p = parse_fn(c.item);
  ASSERT_TRUE(p.error.empty()) << p.error;
  helpers::CompileCheck check;
  check.params_in_key = c.params_in_key;
  check.body_keeps_generics = c.body_keeps_generics;
  check.cache_value_ty = memoed::testing::lex_spanned(c.value_ty);
  check.cache_ident.push_ident(c.store_name);
  check.value_read_back = c.value_read_back;
  check.body_keeps_lifetimes = c.body_keeps_lifetimes;
  auto out = helpers::check_output_compiles(p.tokens, p.fn, check);
  if (c.message_start.empty()) {
    EXPECT_TRUE(out.ok()) << out.error().message;
    return;
  }
  ASSERT_FALSE(out.ok());
  EXPECT_FALSE(out.error().stop);
  EXPECT_TRUE(out.error().message.starts_with(c.message_start)) << out.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompileCheckTest,
    ::testing::Values(
        CheckCase{.item = "fn f(a: u32) -> u32 { a }"},
        // Another item's `T`, and the `'static` lifetime, are not parameters.
        CheckCase{.item = "fn f<T>(a: other::T, b: &'static str) -> u32 { 1 }"},
        // Generics only in bounds or the where clause are fine.
        CheckCase{.item = "fn f<T: Default>(a: u32) -> u32 where T: Clone { a }"},
        // The key does not hold the parameters when `convert` builds it.
        CheckCase{.item = "fn f<T>(a: T, b: impl Send) -> u32 { 1 }", .params_in_key = false},
        // With `result`, only the `Ok` type is stored.
        CheckCase{.item = "fn f<E>(a: u32) -> Result<u32, E> { Ok(a) }"},
        CheckCase{.item = "fn f<E>(a: u32) -> Result<u32, E> { Ok(a) }",
                  .params_in_key = false,
                  .body_keeps_generics = false,
                  .message_start = "the return type names the generic parameter `E`"},
        CheckCase{.item = "fn f<const N: usize>(a: [u8; N]) -> u32 { 1 }",
                  .message_start = "this parameter type names the generic parameter `N`"},
        // A const parameter only the body sees would be shared by all values.
        CheckCase{.item = "fn f<const N: usize>(a: u32) -> u32 { a + N as u32 }",
                  .message_start = "the const generic parameter `N` is not part of the key"},
        CheckCase{.item = "fn f<const N: usize>(a: [u8; N]) -> u32 { 1 }", .params_in_key = false},
        CheckCase{.item = "fn f<#[cfg(all())] T>(a: Vec<T>) -> u32 { 1 }",
                  .message_start = "this parameter type names the generic parameter `T`"},
        CheckCase{.item = "fn f<F: Fn() -> u8, T>(a: T) -> u32 { 1 }",
                  .message_start = "this parameter type names the generic parameter `T`"},
        // Patterns reach the body as written; the generated functions take
        // the whole argument under a name of their own.
        CheckCase{.item = "fn f((a, _): (u32, u32), S { b, .. }: S, ref c: u8) -> u32 { a }"},
        CheckCase{.item = "fn f((a, b): (u32, u32), mut c: u8) -> u32 { a }"},
        CheckCase{.item = "fn f(#[cfg(any())] a: u32, b: u32) -> u32 { b }",
                  .message_start = "a parameter under `#[cfg]` cannot be memoized"},
        CheckCase{.item = "fn f(#[allow(unused)] a: u32) -> u32 { 1 }"},
        // A borrowed key would outlive the call; `'static` data does not.
        CheckCase{.item = "fn f(a: u32, s: &str) -> usize { s.len() }",
                  .message_start = "a borrowed parameter cannot be part of the key"},
        CheckCase{.item = "fn f(s: Vec<(u8, &mut [u8])>) -> usize { 1 }",
                  .message_start = "a borrowed parameter cannot be part of the key"},
        CheckCase{.item = "fn f(s: Cow<'_, str>) -> usize { 1 }",
                  .message_start = "a borrowed parameter cannot be part of the key"},
        CheckCase{.item = "fn f<'a>(s: &'a str) -> usize { 1 }",
                  .message_start = "a borrowed parameter cannot be part of the key"},
        CheckCase{.item = "fn f(s: &'static str, t: &'static [&'static str]) -> usize { 1 }"},
        CheckCase{.item = "fn f(s: &str) -> usize { 1 }", .params_in_key = false},
        // A nested body that keeps the lifetimes may take them; the stored
        // value still may not name one.
        CheckCase{.item = "fn f<'a, 'b: 'a>(s: &'a str, t: &'b str) -> usize { 1 }",
                  .params_in_key = false,
                  .body_keeps_generics = false,
                  .body_keeps_lifetimes = true},
        CheckCase{.item = "fn f<'a>(s: &'a str) -> &'a str { s }",
                  .params_in_key = false,
                  .body_keeps_generics = false,
                  .value_ty = "&'a str",
                  .body_keeps_lifetimes = true,
                  .message_start = "the return type names the generic parameter `'a`"},
        // A value decoded from outside the program cannot borrow.
        CheckCase{.item = "fn f(a: u32) -> Result<&'static str, E> { Ok(\"x\") }",
                  .value_ty = "&'static str",
                  .value_read_back = true,
                  .message_start = "the store reads its values back from outside the program"},
        CheckCase{.item = "fn f(a: u32) -> &'static str { \"x\" }", .value_ty = "&'static str"},
        CheckCase{.item = "pub const unsafe fn f(a: u32) -> u32 { a }",
                  .message_start = "a `const fn` cannot be memoized"},
        CheckCase{.item = "fn f(a: u32) -> u32 { a }",
                  .store_name = "self",
                  .message_start = "the store static would be named `self`"},
        CheckCase{.item = "fn F(a: u32) -> u32 { a }",
                  .message_start = "the store static would be named `F` like the function"},
        CheckCase{.item = "fn r#F(a: u32) -> u32 { a }"}));

// A lifetime that came through a macro fragment (`$l:lifetime`) arrives in
// an invisible group, written `«` `»` here.
TEST(CompileCheckTest, SeesGenericParametersInsideInvisibleGroups) {
  for (const char* item : {"fn f<«'a»>(a: u32, s: &«'a» str) -> u32 { 1 }"}) {
    TokenStream s = syntax::testing::lex_grouped(item);
    Result<syntax::FnItem> fn = syntax::parse_fn_item(s);
    ASSERT_TRUE(fn.ok()) << item;
    helpers::CompileCheck check;
    check.params_in_key = false;
    check.body_keeps_generics = false;
    check.cache_value_ty = memoed::testing::lex_spanned("u32");
    check.cache_ident.push_ident("F");
    auto out = helpers::check_output_compiles(s, fn.value(), check);
    ASSERT_FALSE(out.ok()) << item;
    EXPECT_TRUE(out.error().message.starts_with("this parameter type names the generic parameter"))
        << out.error().message;
  }
  // `&$l str` given `'static` borrows nothing.
  TokenStream s = syntax::testing::lex_grouped("fn f(a: &«'static» str) -> u32 { 1 }");
  Result<syntax::FnItem> fn = syntax::parse_fn_item(s);
  ASSERT_TRUE(fn.ok());
  helpers::CompileCheck check;
  check.cache_value_ty = memoed::testing::lex_spanned("u32");
  check.cache_ident.push_ident("F");
  EXPECT_TRUE(helpers::check_output_compiles(s, fn.value(), check).ok());
}

TEST(UniqueSymbolTest, RecognisesTheAttributesThatNameASymbol) {
  auto unique = [](const char* text) {
    return helpers::is_unique_symbol_attribute(memoed::testing::lex_spanned(text));
  };
  EXPECT_TRUE(unique("#[no_mangle]"));
  EXPECT_TRUE(unique("#[export_name = \"x\"]"));
  EXPECT_TRUE(unique("#[unsafe(link_section = \".text\")]"));
  EXPECT_TRUE(unique("#[unsafe(no_mangle)]"));
  EXPECT_FALSE(unique("#[inline]"));
  EXPECT_FALSE(unique("#[doc = \"no_mangle\"]"));
  EXPECT_FALSE(unique("#[cfg_attr(all(), inline)]"));
}

}  // namespace
}  // namespace memoed
