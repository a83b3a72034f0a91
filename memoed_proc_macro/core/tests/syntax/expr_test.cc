/*
 * Checks what the expression parser makes of source text: which kind the outermost node gets, how
 * far it reaches, and which token it points at. Most of the work is in two tables, one for
 * parse_expr, which has to consume the whole input, and one for parse_expr_prefix, which may leave
 * a remainder after a comma. The single tests cover what a table row cannot express, such as
 * invisible groups built token by token, and the rule that a brace after a condition opens the
 * body. Each test lexes its own stream, so nothing is shared between them.
 */
#include "syntax_test_util.h"

namespace memoed::syntax {
namespace {

using testing::lex_indexed;
using testing::norm;
using testing::text;

// Only the outermost node is described. `a + b * c` is expected as kBinary, which says nothing
// about which of the two operators ended up on top.
struct ExprCase {
  const char* input;
  ExprKind kind;
};

class ExprKindTest : public ::testing::TestWithParam<ExprCase> {};

TEST_P(ExprKindTest, OutermostKind) {
  const ExprCase& c = GetParam();
  TokenStream s = lex_indexed(c.input);
  auto r = parse_expr(s, whole(s));
  ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message;
  // The casts make a failure print the two kinds as plain numbers, to be looked up in the order of
  // the ExprKind enumerators.
  EXPECT_EQ(static_cast<int>(r.value().kind), static_cast<int>(c.kind)) << c.input;
  EXPECT_EQ(r.value().range.begin, 0u);
  // The node has to span the whole input, including what stands before the part that decides its
  // kind. `#[allow(unused)] x` is a kPath, yet its range starts at the `#`, and `'a: loop {}`
  // forms start at the label.
  EXPECT_EQ(r.value().range.end, s.size()) << c.input;
}

// Several rows are near twins that must come out differently. `(1)` is kParen but `(1,)` is
// kTuple; `a = 1` is kAssign but `a += 1` is kBinary; `&raw const x` is kRawAddr, while `&raw`
// alone borrows a variable called raw and is kReference. Others fix binding strength: `-x.f()` is
// kUnary because the call binds tighter than the sign, `x as u8 + 1` is kBinary because the cast
// binds tighter than the sum, and `return Err(e)?` is kReturn because the `?` belongs to the
// operand.
INSTANTIATE_TEST_SUITE_P(
    Words, ExprKindTest,
    ::testing::Values(
        ExprCase{"[1, 2, 3]", ExprKind::kArray}, ExprCase{"[]", ExprKind::kArray},
        ExprCase{"a = 1", ExprKind::kAssign}, ExprCase{"a = b = c", ExprKind::kAssign},
        ExprCase{"x.y[0] = f()", ExprKind::kAssign}, ExprCase{"async {}", ExprKind::kAsync},
        ExprCase{"async move { x }", ExprKind::kAsync}, ExprCase{"x.await", ExprKind::kAwait},
        ExprCase{"f(x).await", ExprKind::kAwait}, ExprCase{"60 * 60", ExprKind::kBinary},
        ExprCase{"a + b * c", ExprKind::kBinary}, ExprCase{"a += 1", ExprKind::kBinary},
        ExprCase{"a >>= 1", ExprKind::kBinary}, ExprCase{"a && b || c", ExprKind::kBinary},
        ExprCase{"a != b", ExprKind::kBinary}, ExprCase{"a << 2 >> 1", ExprKind::kBinary},
        ExprCase{"a >= b", ExprKind::kBinary}, ExprCase{"-1 - -1", ExprKind::kBinary},
        ExprCase{"x as u8 + 1", ExprKind::kBinary}, ExprCase{"x as usize <= y", ExprKind::kBinary},
        ExprCase{"{ 1 }", ExprKind::kBlock}, ExprCase{"'a: { 1 }", ExprKind::kBlock},
        ExprCase{"break", ExprKind::kBreak}, ExprCase{"break 'a value", ExprKind::kBreak},
        ExprCase{"break 'a", ExprKind::kBreak}, ExprCase{"f(1, 2)", ExprKind::kCall},
        ExprCase{"a::b::<u8>(x,)", ExprKind::kCall},
        ExprCase{"<T as Default>::default()", ExprKind::kCall},
        ExprCase{"x as u32", ExprKind::kCast}, ExprCase{"x as *const u8 as usize", ExprKind::kCast},
        ExprCase{"|x| x + 1", ExprKind::kClosure}, ExprCase{"move || 1", ExprKind::kClosure},
        ExprCase{"|a: u32, (b, c): (u8, u8)| -> u32 { a }", ExprKind::kClosure},
        ExprCase{"async move |x| x", ExprKind::kClosure},
        ExprCase{"async || {}", ExprKind::kClosure}, ExprCase{"|&x, mut y| x", ExprKind::kClosure},
        ExprCase{"const { 1 + 2 }", ExprKind::kConst}, ExprCase{"continue", ExprKind::kContinue},
        ExprCase{"continue 'outer", ExprKind::kContinue}, ExprCase{"a.b", ExprKind::kField},
        ExprCase{"a.0", ExprKind::kField}, ExprCase{"a.0.1", ExprKind::kField},
        ExprCase{"for x in 0..10 { }", ExprKind::kForLoop},
        ExprCase{"'a: for (i, x) in v.iter().enumerate() {}", ExprKind::kForLoop},
        ExprCase{"if a { 1 } else if b { 2 } else { 3 }", ExprKind::kIf},
        ExprCase{"if let Some(x) = y && x > 0 && let Ok(z) = w {}", ExprKind::kIf},
        ExprCase{"if x == S {}", ExprKind::kIf}, ExprCase{"a[0]", ExprKind::kIndex},
        ExprCase{"a[1..]", ExprKind::kIndex}, ExprCase{"_", ExprKind::kInfer},
        ExprCase{"let Some(x) = y", ExprKind::kLet}, ExprCase{"1", ExprKind::kLit},
        ExprCase{"\"s\"", ExprKind::kLit}, ExprCase{"true", ExprKind::kLit},
        ExprCase{"false", ExprKind::kLit}, ExprCase{"1.5e3f64", ExprKind::kLit},
        ExprCase{"b'x'", ExprKind::kLit}, ExprCase{"loop {}", ExprKind::kLoop},
        ExprCase{"'a: loop { break 'a 1; }", ExprKind::kLoop},
        ExprCase{"concat!(\"a\")", ExprKind::kMacro}, ExprCase{"vec![0; 3]", ExprKind::kMacro},
        ExprCase{"m! { x }", ExprKind::kMacro},
        ExprCase{"::std::println!(\"{}\", 1)", ExprKind::kMacro},
        ExprCase{"match x { 1 | 2 => a, Some(y) if y > 0 => { b } _ => c }", ExprKind::kMatch},
        ExprCase{"match x {}", ExprKind::kMatch}, ExprCase{"x.f()", ExprKind::kMethodCall},
        ExprCase{"v.iter().collect::<Vec<_>>()", ExprKind::kMethodCall},
        ExprCase{"(1)", ExprKind::kParen}, ExprCase{"(a + b)", ExprKind::kParen},
        ExprCase{"u32", ExprKind::kPath}, ExprCase{"a::b::C", ExprKind::kPath},
        ExprCase{"Vec::<u8>::new", ExprKind::kPath}, ExprCase{"<Vec<u8>>::new", ExprKind::kPath},
        ExprCase{"self", ExprKind::kPath}, ExprCase{"Self::X", ExprKind::kPath},
        ExprCase{"r#type", ExprKind::kPath}, ExprCase{"1..2", ExprKind::kRange},
        ExprCase{"..", ExprKind::kRange}, ExprCase{"a..", ExprKind::kRange},
        ExprCase{"..b", ExprKind::kRange}, ExprCase{"..=b", ExprKind::kRange},
        ExprCase{"a..=b", ExprKind::kRange}, ExprCase{"a + 1..b * 2", ExprKind::kRange},
        ExprCase{"&raw const x", ExprKind::kRawAddr}, ExprCase{"&raw mut x", ExprKind::kRawAddr},
        ExprCase{"&x", ExprKind::kReference}, ExprCase{"&mut x", ExprKind::kReference},
        ExprCase{"&&x", ExprKind::kReference}, ExprCase{"&raw", ExprKind::kReference},
        ExprCase{"[0; N]", ExprKind::kRepeat}, ExprCase{"[0u8; 4 * 2]", ExprKind::kRepeat},
        ExprCase{"return", ExprKind::kReturn}, ExprCase{"return a + b", ExprKind::kReturn},
        ExprCase{"P { x, ..base }", ExprKind::kStruct},
        ExprCase{"P { x: 1, y: f(2), }", ExprKind::kStruct},
        ExprCase{"a::P::<u8> { 0: 1 }", ExprKind::kStruct}, ExprCase{"S {}", ExprKind::kStruct},
        ExprCase{"x?", ExprKind::kTry}, ExprCase{"f()?.g()?", ExprKind::kTry},
        ExprCase{"try { x? }", ExprKind::kTryBlock}, ExprCase{"(1,)", ExprKind::kTuple},
        ExprCase{"()", ExprKind::kTuple}, ExprCase{"(a, b, c)", ExprKind::kTuple},
        ExprCase{"-1", ExprKind::kUnary}, ExprCase{"!x", ExprKind::kUnary},
        ExprCase{"*x", ExprKind::kUnary}, ExprCase{"-x.f()", ExprKind::kUnary},
        ExprCase{"- -1", ExprKind::kUnary}, ExprCase{"unsafe { f() }", ExprKind::kUnsafe},
        ExprCase{"while x < 10 { x += 1; }", ExprKind::kWhile},
        ExprCase{"while let Some(x) = it.next() {}", ExprKind::kWhile},
        ExprCase{"yield", ExprKind::kYield}, ExprCase{"yield 1", ExprKind::kYield},
        ExprCase{"#[allow(unused)] x", ExprKind::kPath},
        ExprCase{"#[rustfmt::skip] f(x)", ExprKind::kCall},
        ExprCase{"for<'a> |x: &'a u8| x", ExprKind::kClosure},
        // Outside statement position a block-like expression is an operand.
        ExprCase{"{ 1 } - 1", ExprKind::kBinary},
        ExprCase{"match x { _ => 1 } + 1", ExprKind::kBinary},
        ExprCase{"if a { b } else { c } as u8", ExprKind::kCast},
        ExprCase{"unsafe { f }(x)", ExprKind::kCall}, ExprCase{"|x| |y| x + y", ExprKind::kClosure},
        ExprCase{"*x.borrow_mut() += 1", ExprKind::kBinary},
        ExprCase{"!matches!(x, A | B)", ExprKind::kUnary},
        ExprCase{"return Err(e)?", ExprKind::kReturn}, ExprCase{"x.0 .1", ExprKind::kField},
        ExprCase{"a < b && c > d", ExprKind::kBinary}, ExprCase{"r#\"raw\"#", ExprKind::kLit},
        ExprCase{"box x", ExprKind::kVerbatim}));

// The literal is the only token of each input, so its index has to be 0. `true` is lexed as a
// word, but the parser still has to report it as a literal and not as a path.
TEST(ExprLiteralTest, TokenPointsAtTheLiteral) {
  for (const char* input : {"42", "true", "\"text\""}) {
    TokenStream s = lex_indexed(input);
    auto r = parse_expr(s, whole(s));
    ASSERT_TRUE(r.ok()) << input;
    EXPECT_EQ(r.value().kind, ExprKind::kLit);
    EXPECT_EQ(r.value().token, 0u) << input;
  }
  // The sign is an operator of its own, so a negative number is a unary node around the literal
  // and code looking for kLit does not match it directly.
  TokenStream s = lex_indexed("-1");
  auto r = parse_expr(s, whole(s));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().kind, ExprKind::kUnary);
}

// The stream is assembled by hand to put a delimiter around `1 + 2` that has no spelling in source
// text. The node has to be kGroup and not the kBinary of its contents, and its token is the
// group's opening one, index 0.
TEST(ExprGroupTest, InvisibleGroupIsKindGroupWithItsOpenToken) {
  TokenStream inner;
  inner.push_literal("1");
  inner.push_punct('+');
  inner.push_literal("2");
  TokenStream s;
  s.push_group(Delimiter::kNone, inner);
  auto r = parse_expr(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().kind, ExprKind::kGroup);
  EXPECT_EQ(r.value().token, 0u);

  // As an operand it is one atom: `<group> * 2` is a binary expression.
  TokenStream t;
  t.push_group(Delimiter::kNone, inner);
  t.push_punct('*');
  t.push_literal("2");
  auto b = parse_expr(t, whole(t));
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(b.value().kind, ExprKind::kBinary);
}

// Input is a whole argument list, of which only the first expression is wanted.
struct PrefixCase {
  const char* input;
  const char* expr;  // what the prefix parse covers
};

class ExprPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

// parse_expr would reject these inputs with an error for the token after the expression. The
// prefix form succeeds instead, and the caller finds where to go on from the end of the returned
// range.
TEST_P(ExprPrefixTest, StopsAtTopLevelComma) {
  const PrefixCase& c = GetParam();
  TokenStream s = lex_indexed(c.input);
  auto r = parse_expr_prefix(s, whole(s));
  ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message;
  EXPECT_EQ(text(s, r.value().range), norm(c.expr)) << c.input;
}

// Only a comma outside the expression's own syntax ends it. The one in `|a, b| a + b, x` between
// the bars separates closure parameters, and the one in `Foo::<A, B>::new(), y` separates generic
// arguments because `::` comes before the `<`. Without the `::`, `<` is a comparison, so `a < b, c
// > d` stops after `a < b`. With no comma at all, as in `x`, the prefix is the whole input.
INSTANTIATE_TEST_SUITE_P(
    Prefix, ExprPrefixTest,
    ::testing::Values(PrefixCase{"100, time = 60", "100"}, PrefixCase{"f(a, b), c", "f(a, b)"},
                      PrefixCase{"|a, b| a + b, x", "|a, b| a + b"},
                      PrefixCase{"Foo::<A, B>::new(), y", "Foo::<A, B>::new()"},
                      PrefixCase{"a < b, c > d", "a < b"},
                      PrefixCase{"\"u32\", convert = \"{}\"", "\"u32\""},
                      PrefixCase{"if a { b } else { c }, d", "if a { b } else { c }"},
                      PrefixCase{"f(|a, b| a, c), d", "f(|a, b| a, c)"},
                      PrefixCase{"S { a: 1, b }, t", "S { a: 1, b }"}, PrefixCase{"x", "x"}));

// Operators of equal strength group to the left, assignment to the right;
// the parts show through the ranges of sub-expressions parsed alone.
TEST(ExprPrecedenceTest, StructLiteralNotAllowedInConditions) {
  // `x {}` in a condition is the block, so the whole `if` parses.
  for (const char* input : {"if x {}", "while x {}", "match x {}", "for a in b {}",
                            "if a == b {} else {}", "if let S { a } = x {}"}) {
    TokenStream s = lex_indexed(input);
    auto r = parse_expr(s, whole(s));
    // Success is the telling check here. Were `x {}` read as a struct literal, `if x {}` would
    // have no block left and the parse would fail.
    ASSERT_TRUE(r.ok()) << input << ": " << r.error().message;
    EXPECT_NE(r.value().kind, ExprKind::kStruct) << input;
  }
  // Inside parentheses the restriction is lifted.
  TokenStream s = lex_indexed("if (x == S { a: 1 }) {}");
  // `S { a: 1 }` is taken as a literal inside the parentheses, which leaves the last `{}` as the
  // body. If the restriction reached into the group, the `{` after `S` could not be parsed.
  auto r = parse_expr(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().kind, ExprKind::kIf);
}

}  // namespace
}  // namespace memoed::syntax
