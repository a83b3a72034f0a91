/*
 * Checks how parse_block divides a Rust block into statements. Each input is lexed and parsed over
 * its full length; the table then compares the number of statements and the extent of the block,
 * while the last test prints the range of each statement back to text. Ranges are positions in the
 * token stream, so they are read together with the stream they came from.
 */
#include "syntax_test_util.h"

namespace memoed::syntax {
namespace {

using testing::lex_indexed;
using testing::norm;
using testing::text;

// `stmts` counts real statements only: empty ones made of a lone semicolon are dropped, so `{ ;;
// }` has 0, and a tail expression without a semicolon counts as one.
struct BlockCase {
  const char* input;
  size_t stmts;
};

class BlockTest : public ::testing::TestWithParam<BlockCase> {};

// On failure the token at the error's start is printed, which shows where in a long input the
// parser gave up.
TEST_P(BlockTest, StatementCount) {
  const BlockCase& c = GetParam();
  TokenStream s = lex_indexed(c.input);
  auto r = parse_block(s, whole(s));
  ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message << " at "
                      << testing::token_text(s, r.error().start);
  EXPECT_EQ(r.value().stmts.size(), c.stmts) << c.input;
  // The range is half-open and includes both braces: `{ 1 }` is three tokens and must give 0 to 3.
  // Together the two checks show that the block takes up the whole input.
  EXPECT_EQ(r.value().range.begin, 0u);
  EXPECT_EQ(r.value().range.end, s.size());
}

// The counts show where a statement ends. `{ if a {} else {} - 1 }` is 2, because `- 1` starts
// afresh as a negation, while `{ match x { _ => v }.len() }` is 1. A macro call with braces ends
// by itself, so `m! {} x` is 2. In `Vec<Vec<u8>>= Vec::new()` the characters `>>=` have to close
// two generic lists and still leave the `=`. `union` is a keyword only before an item, so `let
// union = 1` is accepted, and `static || {}` is a closure, not a static item.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockTest,
    ::testing::Values(
        BlockCase{"{}", 0}, BlockCase{"{ 1 }", 1}, BlockCase{"{ ;; }", 0},
        BlockCase{"{ let x = 1; x }", 2}, BlockCase{"{ let x; let y: u8; }", 2},
        BlockCase{"{ let (a, b): (u8, u8) = (1, 2); }", 1},
        BlockCase{"{ let Some(x) = y else { return; }; x }", 2},
        BlockCase{"{ let x = if a { 1 } else { 2 }; }", 1}, BlockCase{"{ if a {} b }", 2},
        // A block-like statement ends before a binary operator or a call.
        BlockCase{"{ if a {} else {} - 1 }", 2}, BlockCase{"{ {} [0] }", 2},
        BlockCase{"{ match x {} (1) }", 2},
        // ... but a method call, field or `?` continues it.
        BlockCase{"{ match x { _ => v }.len() }", 1}, BlockCase{"{ if a { b } else { c }? }", 1},
        BlockCase{"{ unsafe { f() }.g() + 1 }", 1}, BlockCase{"{ m! {} x }", 2},
        BlockCase{"{ m!(); x }", 2}, BlockCase{"{ m![] }", 1}, BlockCase{"{ x = 1; y += 2; z }", 3},
        BlockCase{"{ return }", 1}, BlockCase{"{ 'a: loop { break 'a; } }", 1},
        BlockCase{"{ unsafe { f() } async {}; const { 1 }; }", 3},
        BlockCase{"{ while let Some(x) = it.next() { } for i in 0..n { } loop { } }", 3},
        BlockCase{"{ #[cfg(a)] let x = 1; #[allow(x)] f(); }", 2},
        BlockCase{"{ #![allow(unused)] x }", 1},
        BlockCase{"{ fn g() {} struct S; struct T(u8); struct U { a: u8 } enum E { A } }", 5},
        BlockCase{"{ impl S {} trait Tr {} mod m {} mod n; type A = B; }", 5},
        BlockCase{"{ use a::{b, c}; const X: u8 = { 1 }; static Y: [u8; 2] = [1, 2]; x }", 4},
        BlockCase{"{ const _: () = (); const fn g() {} const { 1 } }", 3},
        BlockCase{"{ unsafe fn g() {} unsafe impl Send for S {} unsafe extern \"C\" {} }", 3},
        BlockCase{"{ async fn g() {} async move {}.await }", 2},
        BlockCase{"{ extern \"C\" { fn g(); } extern crate core; extern fn h() {} }", 3},
        BlockCase{"{ pub(crate) fn g() {} pub struct S; }", 2},
        BlockCase{"{ union U { a: u8 } let union = 1; union }", 3},
        BlockCase{"{ macro_rules! m { () => {} } macro_rules! n ( () => {} ); m!() }", 3},
        // Macros 2.0: the matcher and body hold `$` fragments and are skimmed.
        BlockCase{"{ macro m($x:expr) { $x + $($y)* } pub macro n { () => {} } m!(1) }", 3},
        BlockCase{"{ static || {}; static X: u8 = 1; }", 2},
        BlockCase{"{ impl<const N: usize> S<{ N }> {} fn g() -> S<{ 1 }> where T: Fn() -> u8 {} }",
                  2},
        BlockCase{"{ let v: Vec<Vec<u8>>= Vec::new(); v }", 2},
        BlockCase{"{ let f = |x: u8| -> u8 { x }; f(1) }", 2},
        BlockCase{"{ x.0.1 = 2; a[i] = b.c::<T>(d)?; }", 2},
        BlockCase{"{ match x { A | B => {} C if d => e, _ => { f } } }", 1},
        BlockCase{"{ let _ = &raw const x as *const u8; }", 1},
        BlockCase{"{ S { a, b: 1, ..Default::default() }; }", 1}));

TEST(BlockTest, StatementRangesPrintBack) {
  TokenStream s = lex_indexed("{ let a = 1; if a {} a + 1 }");
  auto r = parse_block(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The exact count is asserted because the three lines below index into the list.
  ASSERT_EQ(r.value().stmts.size(), 3u);
  // A semicolon belongs to the statement it ends.
  EXPECT_EQ(text(s, r.value().stmts[0].range), norm("let a = 1;"));
  EXPECT_EQ(text(s, r.value().stmts[1].range), norm("if a {}"));
  // The tail expression stops before the block's closing brace, which is part of the block's range
  // only.
  EXPECT_EQ(text(s, r.value().stmts[2].range), norm("a + 1"));
}

}  // namespace
}  // namespace memoed::syntax
