// Reading impl blocks: which items are marked, what is refused, and the
// names the stores get.
#include "memoed_impl/impl_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/fixture.h"
#include "tokens/printer.h"

namespace memoed::impl_block {
namespace {

using memoed::testing::lex_spanned;

struct MarkCase {
  std::string item;
  std::vector<std::string> marked;  // the printed attribute of each marked item
  std::string store;                // store_name of the first marked function
};

class MarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkTest, FindsTheMarkedFunctionsAndNamesTheirStores) {
  const MarkCase& c = GetParam();
  TokenStream s = lex_spanned(c.item);
  // The block refers to the tokens by index, so `s` has to stay unchanged as long as `block` is
  // read: `print` needs the stream for the attribute's range, and `store_name` takes the two
  // together.
  Result<ImplBlock> block = parse_impl_block(s);
  ASSERT_TRUE(block.ok()) << block.error().message;
  std::vector<std::string> marked;
  std::string first_name;
  for (const Item& it : block.value().items) {
    if (!it.marked) continue;
    marked.push_back(print(s, it.mark.attr.begin, it.mark.attr.end));
    if (first_name.empty()) {
      // Searches for `fn` instead of taking a fixed position, since `pub async` or `const` may
      // stand before it. The bound on `t + 1` keeps the read of the name inside the item.
      for (size_t t = it.range.begin; t + 1 < it.range.end; ++t) {
        if (s[t].is_ident("fn")) {
          first_name = std::string(s[t + 1].text);
          break;
        }
      }
    }
  }
  std::vector<std::string> expected;
  for (const std::string& e : c.marked) expected.push_back(memoed::testing::canon(e));
  EXPECT_EQ(marked, expected);
  // A row without marked functions leaves `store` empty, and `first_name` is then empty too, so
  // there is no name to ask for.
  if (!c.store.empty()) {
    EXPECT_EQ(store_name(s, block.value(), first_name), c.store);
  }
}

// Store names are put together from self type, trait and function, upper-cased and joined by
// underscores: `impl From<u32> for geo::Circle` with `fn from` gives `GEO_CIRCLE`, `FROM_U32` and
// `FROM`. A `'static` argument loses its quote and counts as `STATIC`. An empty `impl<>` list is
// accepted, as it declares no parameter.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MarkTest,
    ::testing::Values(
        MarkCase{.item = "impl S { #[memoed] fn f(&self) {} fn g() {} }",
                 .marked = {"#[memoed]"},
                 .store = "S_F"},
        // Any path form, options included; other attributes are not marks.
        MarkCase{.item = "impl S { #[inline] #[::memoed::proc_macro::once(time = 1)] fn f() {} "
                         "#[memoed::io_memoed(map_error = \"|e| e\")] pub async fn g() {} "
                         "#[my::memoed_like] fn h() {} #[doc = \"memoed\"] fn i() {} }",
                 .marked = {"#[::memoed::proc_macro::once(time = 1)]",
                            "#[memoed::io_memoed(map_error = \"|e| e\")]"},
                 .store = "S_F"},
        // Other items are skipped whole: consts with blocks, macro calls, types.
        MarkCase{.item = "impl Tr for S { const K: u32 = { 1 } + 2; m! { fn x() {} } "
                         "mac!(a; b); type T = u8; #[memoed] fn f() {} }",
                 .marked = {"#[memoed]"},
                 .store = "S_TR_F"},
        // The trait's generic arguments and the self type's path name the store.
        MarkCase{.item = "#[cfg(test)] impl From<u32> for geo::Circle { #[memoed] fn from(n: u32) "
                         "-> Self { todo!() } }",
                 .marked = {"#[memoed]"},
                 .store = "GEO_CIRCLE_FROM_U32_FROM"},
        MarkCase{.item = "unsafe impl<> Send for S { }", .marked = {}, .store = ""},
        MarkCase{.item = "impl S where S: Clone { #![allow(unused)] #[once] const fn f() {} }",
                 .marked = {"#[once]"},
                 .store = "S_F"},
        MarkCase{.item = "impl Wrapper<'static, u8> { #[memoed] fn f() {} }",
                 .marked = {"#[memoed]"},
                 .store = "WRAPPER_STATIC_U8_F"}));

struct RefusedCase {
  std::string item;
  std::string message_start;
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, IsOneErrorAtTheBlock) {
  const RefusedCase& c = GetParam();
  TokenStream s = lex_spanned(c.item);
  Result<ImplBlock> block = parse_impl_block(s);
  ASSERT_FALSE(block.ok());
  // Unlike the failed checks of a plain `#[memoed]` function, which set `stop`, a refused block
  // leaves it unset.
  EXPECT_FALSE(block.error().stop);
  EXPECT_TRUE(block.error().message.starts_with(c.message_start)) << block.error().message;
}

constexpr char kGeneric[] = "`#[memoed_impl]` cannot memoize the functions of a generic impl";

// Generic means more than type parameters: a lifetime counts as well, be it declared, the
// anonymous `'_` or one in a reference such as `&'a S`. The block is refused even when it holds no
// marked function. The trait rows spell out a longer start, since the shorter one of the struct
// and fn rows would match the trait message as well.
INSTANTIATE_TEST_SUITE_P(
    Blocks, RefusedTest,
    ::testing::Values(
        RefusedCase{"impl<T> W<T> { #[memoed] fn f() {} }", kGeneric},
        RefusedCase{"impl<'a> W<'a> { }", kGeneric}, RefusedCase{"impl W<'_> { }", kGeneric},
        RefusedCase{"impl Tr for &'a S { }", kGeneric},
        RefusedCase{"pub trait Tr { #[memoed] fn f(&self) {} }",
                    "`#[memoed_impl]` goes on an `impl` block, not on a trait definition"},
        RefusedCase{"unsafe trait Tr { }",
                    "`#[memoed_impl]` goes on an `impl` block, not on a trait definition"},
        RefusedCase{"struct S;", "`#[memoed_impl]` goes on an `impl` block"},
        RefusedCase{"fn f() {}", "`#[memoed_impl]` goes on an `impl` block"},
        RefusedCase{"impl S { #[memoed] #[once] fn f() {} }", "a function takes one of"}));

// One function's failure does not fail the block: the result is ok and holds the error next to the
// block. Signature and body stay as they were, while the mark gains the argument
// `__memoed_impl_expanded`.
TEST(ExpandImpl, KeepsAFailedFunctionAsWrittenBesideItsError) {
  TokenStream s = lex_spanned("impl S { #[memoed] fn f(&mut self) -> u32 { 1 } }");
  Result<TokenStream> out = expand_memoed_impl({}, s);
  ASSERT_TRUE(out.ok());
  const std::string text = memoed::testing::printed(out.value());
  EXPECT_NE(text.find("cannot memoize a method taking `&mut self`"), std::string::npos) << text;
  // The needle covers the block from `impl` to its last brace, so the error must stand outside it
  // and not between its items.
  EXPECT_NE(text.find(memoed::testing::canon(
                "impl S { #[memoed(__memoed_impl_expanded)] fn f(&mut self) -> u32 { 1 } }")),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace memoed::impl_block
