/*
 * Feeds small Rust function items to the signature helpers and compares the names, types, generics
 * and return types they extract with expected text. An item is first turned into a token stream
 * and a parsed function, and the two are handed to the helpers as a pair. Token results are
 * printed and compared with text put through canon, so the blanks written in a case need not match
 * the printed form. Where positions matter, a token's span is its index in the lexed item, and
 * kCallSite stands for text that has no place in the item.
 */
#include "helpers/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/fixture.h"
#include "helpers/helpers.h"
#include "syntax/syntax_test_util.h"

namespace memoed::helpers {
namespace {

using memoed::testing::canon;
using memoed::testing::parse_fn;
using memoed::testing::printed;

// `«` and `»` in `item` mark invisible groups, as macro_rules! fragments
// reach the macros.
memoed::testing::ParsedFn parse_item(const std::string& item) {
  // Looking for the opening mark alone is enough to choose the path. Items without one go through
  // parse_fn; the others need lex_grouped, so the ParsedFn is put together by hand below.
  if (item.find("«") == std::string::npos) return parse_fn(item);
  memoed::testing::ParsedFn p;
  // The stream is stored in p before parsing because callers pass p.tokens and p.fn.sig on
  // together, and the function must be paired with the stream it was parsed from.
  p.tokens = syntax::testing::lex_grouped(item);
  Result<syntax::FnItem> fn = syntax::parse_fn_item(p.tokens);
  if (fn.ok()) {
    p.fn = std::move(fn).value();
  } else {
    // A failure is kept as text instead of ending the test here. On success the field stays empty,
    // which is why each caller asserts that p.error is "" before it touches p.fn.
    p.error = fn.error().message;
  }
  return p;
}

// One string per stream keeps the boundaries between parameters, so a missing, extra or swapped
// entry shows up in the comparison, not just different tokens.
std::vector<std::string> print_all(const std::vector<TokenStream>& streams) {
  std::vector<std::string> out;
  for (const TokenStream& s : streams) out.push_back(printed(s));
  return out;
}

// The counterpart of print_all for the expected side: both must give one entry per parameter, in
// the same order, for the vectors to compare equal.
std::vector<std::string> canon_all(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) out.push_back(canon(t));
  return out;
}

// Here names and types run in parallel, one entry per parameter in declaration order, and both are
// empty for `fn f() {}`.
struct SignatureCase {
  std::string item{};
  std::vector<std::string> names{};
  std::vector<std::string> types{};
  std::string mut_free{};  // the signature from signature_no_muts
};

// Serves two instantiations, Params and Fragments, so their prefixes must stay different. The
// plain TESTs that use the same suite name do not derive from this class and get no parameter.
class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, NamesTypesAndMutFreeSignature) {
  const SignatureCase& c = GetParam();
  auto p = parse_item(c.item);
  ASSERT_EQ(p.error, "") << c.item;
  auto names = get_input_names(p.tokens, p.fn.sig.params);
  // Asserted rather than expected, because the next line reads value(), which is there only on
  // success. The types below follow the same pattern.
  ASSERT_TRUE(names.ok()) << names.error().message;
  EXPECT_EQ(print_all(names.value()), canon_all(c.names));
  auto types = get_input_types(p.tokens, p.fn.sig.params);
  ASSERT_TRUE(types.ok()) << types.error().message;
  EXPECT_EQ(print_all(types.value()), canon_all(c.types));
  // The rebuilt signature comes back as a plain token stream, not a Result, so there is no ok() to
  // check. It ends before the body: `fn f(mut a: u32, b: String) {}` gives `fn f(a: u32, b:
  // String)`.
  EXPECT_EQ(printed(signature_no_muts(p.tokens, p.fn.sig)), canon(c.mut_free));
}

// The number in a replacement name is the parameter's position from 0, not a count of
// replacements: in `fn f(a: u8, (mut b, c): (u32, u32))` the tuple is the first one replaced, yet
// it becomes `__memoed_arg1`. Names and signature must agree on it, since the signature declares
// what the names refer to. A trailing comma is dropped, so `(a: u32,)` becomes `(a: u32)`.
INSTANTIATE_TEST_SUITE_P(
    Params, SignatureTest,
    ::testing::Values(
        SignatureCase{.item = "fn f(mut a: u32, b: String) {}",
                      .names = {"a", "b"},
                      .types = {"u32", "String"},
                      .mut_free = "fn f(a: u32, b: String)"},
        // A pattern that is not a plain name cannot be written back as an
        // expression: the generated functions take the argument whole under
        // a name of their own, by position.
        SignatureCase{.item = "fn f(ref mut s: String) {}",
                      .names = {"__memoed_arg0"},
                      .types = {"String"},
                      .mut_free = "fn f(__memoed_arg0: String)"},
        SignatureCase{.item = "fn f(a: u8, (mut b, c): (u32, u32)) {}",
                      .names = {"a", "__memoed_arg1"},
                      .types = {"u8", "(u32, u32)"},
                      .mut_free = "fn f(a: u8, __memoed_arg1: (u32, u32))"},
        SignatureCase{.item = "fn f(_: u32, &n: &'static u32, W(mut m): W, P { x, .. }: P) {}",
                      .names = {"__memoed_arg0", "__memoed_arg1", "__memoed_arg2", "__memoed_arg3"},
                      .types = {"u32", "&'static u32", "W", "P"},
                      .mut_free = "fn f(__memoed_arg0: u32, __memoed_arg1: &'static u32, "
                                  "__memoed_arg2: W, __memoed_arg3: P)"},
        // The parameter's attribute stays on the parameter, not in the name.
        SignatureCase{.item = "fn f(#[allow(unused_mut)] mut a: u32) {}",
                      .names = {"a"},
                      .types = {"u32"},
                      .mut_free = "fn f(#[allow(unused_mut)] a: u32)"},
        SignatureCase{.item = "fn f(a: u32,) {}",
                      .names = {"a"},
                      .types = {"u32"},
                      .mut_free = "fn f(a: u32)"},
        SignatureCase{.item = "fn f() {}", .names = {}, .types = {}, .mut_free = "fn f()"},
        SignatureCase{.item = "fn f(mut n @ 1..=9: u8) {}",
                      .names = {"__memoed_arg0"},
                      .types = {"u8"},
                      .mut_free = "fn f(__memoed_arg0: u8)"},
        SignatureCase{.item = "fn f(mut a: u32, mut b: u32, c: u32,) {}",
                      .names = {"a", "b", "c"},
                      .types = {"u32", "u32", "u32"},
                      .mut_free = "fn f(a: u32, b: u32, c: u32)"},
        // Types are copied exactly as written.
        SignatureCase{
            .item = "fn f(a: &'static str, b: impl Fn(u32) -> u32, c: Vec<Option<u8>>) {}",
            .names = {"a", "b", "c"},
            .types = {"&'static str", "impl Fn(u32) -> u32", "Vec<Option<u8>>"},
            .mut_free = "fn f(a: &'static str, b: impl Fn(u32) -> u32, c: Vec<Option<u8>>)"},
        // Qualifiers, generics, return type and where clause are kept; the
        // visibility is not part of the signature.
        SignatureCase{
            .item = "pub async unsafe fn f<'a, T: Clone>(mut x: &'a T) -> T where T: Send { x }",
            .names = {"x"},
            .types = {"&'a T"},
            .mut_free = "async unsafe fn f<'a, T: Clone>(x: &'a T) -> T where T: Send"},
        SignatureCase{.item = "const extern \"C\" fn f(mut key: u8) -> u8 { key }",
                      .names = {"key"},
                      .types = {"u8"},
                      .mut_free = "const extern \"C\" fn f(key: u8) -> u8"}));

// Holds no names or types, because with a receiver both lookups fail with one fixed message; just
// the rebuilt signature differs from case to case.
struct ReceiverCase {
  std::string item{};
  std::string mut_free{};
};

class ReceiverTest : public ::testing::TestWithParam<ReceiverCase> {};

// The two lookups refuse the whole list, even when it also has ordinary parameters such as `a` in
// `fn f(&self, mut a: u32)`. The signature is still rebuilt for the same item, so a receiver is no
// error there.
TEST_P(ReceiverTest, NamesAndTypesStopButTheSignatureKeepsIt) {
  const ReceiverCase& c = GetParam();
  auto p = parse_item(c.item);
  ASSERT_EQ(p.error, "") << c.item;
  auto names = get_input_names(p.tokens, p.fn.sig.params);
  ASSERT_FALSE(names.ok());
  EXPECT_TRUE(names.error().stop);
  EXPECT_EQ(names.error().message,
            "methods (functions taking 'self') are memoized inside an impl block that carries "
            "`#[memoed_impl]`: add `#[memoed_impl]` to the block");
  auto types = get_input_types(p.tokens, p.fn.sig.params);
  ASSERT_FALSE(types.ok());
  EXPECT_TRUE(types.error().stop);
  EXPECT_EQ(types.error().message,
            "methods (functions taking 'self') are memoized inside an impl block that carries "
            "`#[memoed_impl]`: add `#[memoed_impl]` to the block");
  // Only ordinary parameters lose `mut`: `mut a: u32` becomes `a: u32`, while `mut self` and `&'a
  // mut self` stay as written. The comma after a last parameter goes here too, as in `(self:
  // Box<Self>, a: u8,)`.
  EXPECT_EQ(printed(signature_no_muts(p.tokens, p.fn.sig)), canon(c.mut_free));
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, ReceiverTest,
    ::testing::Values(
        ReceiverCase{.item = "fn f(&self, mut a: u32) {}", .mut_free = "fn f(&self, a: u32)"},
        ReceiverCase{.item = "fn f(mut self) {}", .mut_free = "fn f(mut self)"},
        ReceiverCase{.item = "fn f(&'a mut self) {}", .mut_free = "fn f(&'a mut self)"},
        ReceiverCase{.item = "fn f(self: Box<Self>, a: u8,) {}",
                     .mut_free = "fn f(self: Box<Self>, a: u8)"},
        // A receiver later in the list is found too.
        ReceiverCase{.item = "fn f(a: u8, self) {}", .mut_free = "fn f(a: u8, self)"}));

TEST(SignatureTest, CopiedTokensKeepTheirSpans) {
  auto p = parse_fn("fn f(mut a: u32) {}");
  ASSERT_EQ(p.error, "");
  auto names = get_input_names(p.tokens, p.fn.sig.params);
  ASSERT_TRUE(names.ok());
  ASSERT_EQ(names.value().size(), 1u);
  // Exactly one token means that `mut` at index 3 was left out and `a` was taken over from the
  // item, not made anew, which would have lost its span.
  ASSERT_EQ(names.value()[0].size(), 1u);
  // Tokens: fn(0) f(1) ((2) mut(3) a(4) ...
  EXPECT_EQ(names.value()[0][0].span, 4u);
  TokenStream sig = signature_no_muts(p.tokens, p.fn.sig);
  // The rebuilt parameter group keeps the parentheses' span.
  ASSERT_GE(sig.size(), 3u);
  // Index and span agree here only because nothing before the parenthesis was removed. From the
  // first parameter on they part: `a` is at index 3 of the new stream but keeps span 4.
  EXPECT_TRUE(sig[2].is_open(Delimiter::kParen));
  EXPECT_EQ(sig[2].span, 2u);
}

struct OutputPartsCase {
  std::string ty{};
  std::vector<std::string> parts{};
};

class OutputPartsTest : public ::testing::TestWithParam<OutputPartsCase> {};

// Angle brackets are ordinary punctuation in a token stream, so identifiers between them count as
// top level, while those inside parentheses or square brackets do not. `Option<(Return<u32>, u8)>`
// therefore yields just `Option`, and `Fn(Return) -> u8` skips the `Return`.
TEST_P(OutputPartsTest, TopLevelIdentifiersOnly) {
  Result<TokenStream> ty = lex(GetParam().ty);
  ASSERT_TRUE(ty.ok());
  EXPECT_EQ(get_output_parts(ty.value()), GetParam().parts);
}

// Keywords such as `mut` and `dyn` are listed like other identifiers, and a lifetime gives its
// name without the apostrophe: `&'static str` yields `static` and `str`.
INSTANTIATE_TEST_SUITE_P(
    Types, OutputPartsTest,
    ::testing::Values(
        OutputPartsCase{.ty = "()", .parts = {}}, OutputPartsCase{.ty = "u32", .parts = {"u32"}},
        OutputPartsCase{.ty = "memoed::Return<u32>", .parts = {"memoed", "Return", "u32"}},
        OutputPartsCase{.ty = "Result<memoed::Return<u32>, E>",
                        .parts = {"Result", "memoed", "Return", "u32", "E"}},
        OutputPartsCase{.ty = "(Return<u32>, u8)", .parts = {}},
        OutputPartsCase{.ty = "&'static str", .parts = {"static", "str"}},
        OutputPartsCase{.ty = "Option<(Return<u32>, u8)>", .parts = {"Option"}},
        OutputPartsCase{.ty = "&mut dyn Fn(Return) -> u8", .parts = {"mut", "dyn", "Fn", "u8"}},
        OutputPartsCase{.ty = "[Return<u8>; 4]", .parts = {}}));

// A missing return type is treated as `()`. The path text is empty because `()` has no
// identifiers, and both spans fall back to the call site since the item has no token to point at.
TEST(OutputInfoTest, NoReturnTypeIsUnitAtTheCallSite) {
  auto p = parse_fn("fn f(a: u8) {}");
  ASSERT_EQ(p.error, "");
  OutputInfo info = get_output_info(p.tokens, p.fn.sig);
  EXPECT_EQ(printed(info.output_ty), canon("()"));
  EXPECT_EQ(info.span_start, kCallSite);
  EXPECT_EQ(info.span_end, kCallSite);
  EXPECT_EQ(info.return_path_text, "");
  EXPECT_EQ(info.return_type_text, "()");
}

TEST(OutputInfoTest, TextsAndSpanOfADeclaredType) {
  // fn(0) f(1) ((2) )(3) -(4) >(5) Result(6) <(7) memoed(8) :(9) :(10)
  // Return(11) <(12) u32(13) >(14) ,(15) E(16) >(17) {(18) }(19)
  auto p = parse_fn("fn f() -> Result<memoed::Return<u32>, E> {}");
  ASSERT_EQ(p.error, "");
  OutputInfo info = get_output_info(p.tokens, p.fn.sig);
  // The parts are joined in reading order with `::`, whatever their nesting, so the second
  // argument `E` follows `u32` as if it were a path segment. The text serves to look for a name,
  // not to rebuild the type.
  EXPECT_EQ(info.return_path_text, "Result::memoed::Return::u32::E");
  EXPECT_EQ(info.return_type_text, "Result<memoed::Return<u32>,E>");
  EXPECT_EQ(info.span_start, 6u);
  // The end is the span of the type's last token, the `>` at 17, not one past it; 18 is already
  // the body's brace.
  EXPECT_EQ(info.span_end, 17u);
}

TEST(OutputInfoTest, BlanksInsideLiteralsGoToo) {
  auto p = parse_fn("fn f() -> Foo<{ \"a b\" }> {}");
  ASSERT_EQ(p.error, "");
  // Blanks are taken out of the text as a whole, without regard to quotes, so `"a b"` turns into
  // `"ab"`. This text cannot be lexed back into the same type.
  EXPECT_EQ(get_output_info(p.tokens, p.fn.sig).return_type_text, "Foo<{\"ab\"}>");
}

// The expected text includes the angle brackets. It is empty both for no list at all and for an
// empty `<>`, so callers see one form for "no parameters".
struct GenericsCase {
  std::string item{};
  std::string generics{};
};

class GenericParamsTest : public ::testing::TestWithParam<GenericsCase> {};

TEST_P(GenericParamsTest, ParameterListWithoutWhereClause) {
  auto p = parse_item(GetParam().item);
  ASSERT_EQ(p.error, "") << GetParam().item;
  EXPECT_EQ(printed(generic_params(p.tokens, p.fn.sig)), canon(GetParam().generics));
}

// Moving lifetimes requires finding the commas that separate parameters. The cases with
// `Into<Vec<u8>>` and `Fn() -> Vec<u8>` nest angle brackets and contain a `->`, whose `>` closes
// nothing; miscounting either would split the list in the wrong place. When the order already
// fits, a trailing comma is kept.
INSTANTIATE_TEST_SUITE_P(
    Generics, GenericParamsTest,
    ::testing::Values(
        GenericsCase{.item = "fn f() {}", .generics = ""},
        GenericsCase{.item = "fn f<>() {}", .generics = ""},
        GenericsCase{.item = "fn f<T>(t: T) where T: Clone {}", .generics = "<T>"},
        GenericsCase{.item = "fn f<'a, T: Clone + 'a,>(t: &'a T) {}",
                     .generics = "<'a, T: Clone + 'a,>"},
        GenericsCase{.item = "fn f<const N: usize>() {}", .generics = "<const N: usize>"},
        // Lifetimes go ahead of the other parameters.
        GenericsCase{.item = "fn f<T, 'a>() {}", .generics = "<'a, T>"},
        GenericsCase{.item = "fn f<T: Into<Vec<u8>>, 'b>() {}",
                     .generics = "<'b, T: Into<Vec<u8>>>"},
        GenericsCase{.item = "fn f<F: Fn(u8) -> u8, 'a>() {}", .generics = "<'a, F: Fn(u8) -> u8>"},
        GenericsCase{.item = "fn f<F: Fn() -> Vec<u8>, G, 'a>() {}",
                     .generics = "<'a, F: Fn() -> Vec<u8>, G>"}));

// Fragments of a macro_rules! macro: the parameter's pattern loses its `mut`
// through the group, and everything else is copied with its group.
INSTANTIATE_TEST_SUITE_P(
    Fragments, SignatureTest,
    ::testing::Values(SignatureCase{.item = "fn f(«mut a»: «u32», «b»: «Vec<u8>») {}",
                                    .names = {"a", "b"},
                                    .types = {"u32", "Vec<u8>"},
                                    .mut_free = "fn f(a: u32, b: Vec<u8>)"},
                      SignatureCase{.item = "fn f(««ref mut s»»: String) {}",
                                    .names = {"__memoed_arg0"},
                                    .types = {"String"},
                                    .mut_free = "fn f(__memoed_arg0: String)"},
                      SignatureCase{.item = "fn f(«(mut a, b)»: (u32, u32)) {}",
                                    .names = {"__memoed_arg0"},
                                    .types = {"(u32, u32)"},
                                    .mut_free = "fn f(__memoed_arg0: (u32, u32))"},
                      SignatureCase{.item = "«pub» fn f<«'a»>(x: &«'a» str) -> «u8» «{}»",
                                    .names = {"x"},
                                    .types = {"&'a str"},
                                    .mut_free = "fn f<'a>(x: &'a str) -> u8"}));

// A name whose pattern came in a group keeps the group (the tokens are the
// compiler's own); one that lost its `mut` is the tokens inside.
TEST(SignatureTest, GroupedNamesKeepTheirGroupUnlessMutGoes) {
  auto p = parse_item("fn f(«a»: u8, «mut b»: u8) {}");
  ASSERT_EQ(p.error, "");
  auto names = get_input_names(p.tokens, p.fn.sig.params);
  ASSERT_TRUE(names.ok()) << names.error().message;
  ASSERT_EQ(names.value().size(), 2u);
  EXPECT_TRUE(names.value()[0][0].is_open(Delimiter::kNone));
  // tree_end(0) is the index just past the group opened at 0. Equal to size(), it shows that the
  // group is the whole name, with no token after it.
  EXPECT_EQ(names.value()[0].tree_end(0), names.value()[0].size());
  EXPECT_EQ(names.value()[1].size(), 1u);
  EXPECT_TRUE(names.value()[1][0].is_ident("b"));
}

// Invisible groups are looked through, unlike parentheses: `memoed::Return<u32>` sits in a group
// inside another and still appears in both texts, which equal those of the ungrouped type.
TEST(OutputInfoTest, GroupedReturnTypeHasTheTextsOfTheTypeInside) {
  auto p = parse_item("fn f() -> «Result<«memoed::Return<u32>», E>» {}");
  ASSERT_EQ(p.error, "");
  OutputInfo info = get_output_info(p.tokens, p.fn.sig);
  EXPECT_EQ(info.return_path_text, "Result::memoed::Return::u32::E");
  EXPECT_EQ(info.return_type_text, "Result<memoed::Return<u32>,E>");
  // The type is copied with its group, whose span it takes: fn(0) f(1)
  // ((2) )(3) -(4) >(5) «(6).
  EXPECT_TRUE(info.output_ty[0].is_open(Delimiter::kNone));
  EXPECT_EQ(info.span_start, 6u);
  EXPECT_EQ(info.span_end, 6u);
}

// A lifetime inside a group, even a doubled one, is still recognized and moved ahead of `T`.
// Lifetimes keep their order among themselves and their bounds: `'a: 'b` stays before `'b`.
INSTANTIATE_TEST_SUITE_P(
    Fragments, GenericParamsTest,
    ::testing::Values(GenericsCase{.item = "fn f<T, «'a»>() {}", .generics = "<'a, T>"},
                      GenericsCase{.item = "fn f<T, ««'a»»: 'b, 'b>() {}",
                                   .generics = "<'a: 'b, 'b, T>"},
                      GenericsCase{.item = "fn f<«'a», T>() {}", .generics = "<'a, T>"}));

}  // namespace
}  // namespace memoed::helpers
