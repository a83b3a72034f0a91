/*
 * Checks that the function parser splits an item into the right parts. Parts are reported as token
 * ranges or indices into the stream, so the tests print each range back to text and compare it
 * with the expected source, and look single tokens up by index. The table covers whole signatures,
 * with a second set of rows for const bounds; the detail tests look inside parameters, output
 * types, doc attributes and bodies. A range or index means something only together with the stream
 * it was parsed from, so each test keeps that stream alive while it reads the result.
 */
#include <string>
#include <vector>

#include "syntax_test_util.h"

namespace memoed::syntax {
namespace {

using testing::lex_indexed;
using testing::norm;
using testing::text;

// Everything but the input has a default, and the defaults are expectations too. A row that leaves
// out `where` or `variadic` claims that the part is empty, so a parser that finds one where there
// is none fails the row.
struct FnCase {
  const char* input;
  std::vector<const char*> attrs = {};
  const char* vis = "";
  const char* qualifiers = "";
  // The ABI is also part of the qualifiers, so a row with `extern "C"` has to give it in both
  // fields.
  const char* abi = "";
  // Compared with the text of the identifier token, which does not carry the raw prefix: `fn
  // r#match() {}` has the name `match`.
  const char* name = "f";
  const char* generics = "";
  std::vector<const char*> params = {};
  const char* variadic = "";
  const char* output = "";
  const char* where = "";
  bool is_const = false;
  bool is_async = false;
  bool is_unsafe = false;
};

// Keeps the order and the count, since the result is compared element by element with the list the
// parser found.
std::vector<std::string> norms(const std::vector<const char*>& v) {
  std::vector<std::string> out;
  for (const char* s : v) out.push_back(norm(s));
  return out;
}

class FnItemTest : public ::testing::TestWithParam<FnCase> {};

TEST_P(FnItemTest, PrintsEachPartBack) {
  const FnCase& c = GetParam();
  TokenStream s = lex_indexed(c.input);
  auto r = parse_fn_item(s);
  // A failed parse has to end the test here, because value() is read right after it. The message
  // adds the offending token, as the position alone is only an index.
  ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message << " at "
                      << testing::token_text(s, r.error().start);
  const FnItem& f = r.value();
  std::vector<std::string> attrs;
  for (const Attribute& a : f.attrs) attrs.push_back(text(s, a.range));
  EXPECT_EQ(attrs, norms(c.attrs)) << c.input;
  EXPECT_EQ(text(s, f.vis), norm(c.vis)) << c.input;
  const Signature& sig = f.sig;
  EXPECT_EQ(text(s, sig.qualifiers), norm(c.qualifiers)) << c.input;
  EXPECT_EQ(text(s, sig.abi), norm(c.abi)) << c.input;
  // The index is checked before it is used, since kNoToken stands for an absent token and is no
  // position in the stream. The same goes for the name and the body below.
  ASSERT_NE(sig.fn_token, kNoToken);
  EXPECT_TRUE(s[sig.fn_token].is_ident("fn"));
  ASSERT_NE(sig.ident_token, kNoToken);
  EXPECT_EQ(s[sig.ident_token].text, c.name);
  EXPECT_EQ(text(s, sig.generics), norm(c.generics)) << c.input;
  std::vector<std::string> params;
  for (const Param& p : sig.params) params.push_back(text(s, p.range));
  EXPECT_EQ(params, norms(c.params)) << c.input;
  EXPECT_EQ(text(s, sig.variadic), norm(c.variadic)) << c.input;
  EXPECT_EQ(text(s, sig.output), norm(c.output)) << c.input;
  EXPECT_EQ(text(s, sig.where_clause), norm(c.where)) << c.input;
  EXPECT_EQ(sig.is_const, c.is_const) << c.input;
  EXPECT_EQ(sig.is_async, c.is_async) << c.input;
  EXPECT_EQ(sig.is_unsafe, c.is_unsafe) << c.input;
  ASSERT_NE(f.body_token, kNoToken);
  EXPECT_TRUE(s[f.body_token].is_open(Delimiter::kBrace));
  // tree_end gives the position just past the closing delimiter, so this says that the body is the
  // last thing in the stream.
  EXPECT_EQ(s.tree_end(f.body_token), s.size());
  // The signature runs from the first qualifier (or `fn`) to the body.
  EXPECT_EQ(sig.range.end, f.body_token) << c.input;
  // Whatever comes last before the signature decides its start. In `pub fn fib(n: u64) -> u64 { n
  // }` the visibility is token 0, so the signature begins at 1. With attributes and no visibility
  // it begins where the last attribute ends, and with neither, as in `const fn f() {}`, at 0.
  EXPECT_EQ(sig.range.begin,
            f.vis.empty() ? (f.attrs.empty() ? 0 : f.attrs.back().range.end) : f.vis.end);
}

// Some rows fix where a part stops. The comma after a parameter belongs to no part, so `(a: u32,
// b: String,)` gives two parameters without it, while a where clause keeps its trailing comma. A
// variadic is left out of `params`, but its attribute and name stay with it. `safe` and `default`
// count as qualifiers without setting a flag. A `///` comment arrives as a `#[doc = "..."]`
// attribute, with the space after the slashes kept in the string.
INSTANTIATE_TEST_SUITE_P(
    Signatures, FnItemTest,
    ::testing::Values(
        FnCase{.input = "fn f() {}"},
        FnCase{.input = "pub fn fib(n: u64) -> u64 { n }",
               .vis = "pub",
               .name = "fib",
               .params = {"n: u64"},
               .output = "-> u64"},
        FnCase{.input = "#[inline] #[doc = \"d\"] pub(crate) fn f() {}",
               .attrs = {"#[inline]", "#[doc = \"d\"]"},
               .vis = "pub(crate)"},
        FnCase{.input = "/// Docs.\nfn f() {}", .attrs = {"#[doc = \" Docs.\"]"}},
        FnCase{.input = "pub(self) fn f() {}", .vis = "pub(self)"},
        FnCase{.input = "pub(super) fn f() {}", .vis = "pub(super)"},
        FnCase{.input = "pub(in a::b) fn f() {}", .vis = "pub(in a::b)"},
        FnCase{.input = "pub(in crate::m) fn f() {}", .vis = "pub(in crate::m)"},
        FnCase{.input = "const fn f() {}", .qualifiers = "const", .is_const = true},
        FnCase{.input = "async fn f() {}", .qualifiers = "async", .is_async = true},
        FnCase{.input = "unsafe fn f() {}", .qualifiers = "unsafe", .is_unsafe = true},
        FnCase{.input = "safe fn f() {}", .qualifiers = "safe"},
        FnCase{.input = "default fn f() {}", .qualifiers = "default"},
        FnCase{.input = "pub const async unsafe extern \"C\" fn f() {}",
               .vis = "pub",
               .qualifiers = "const async unsafe extern \"C\"",
               .abi = "extern \"C\"",
               .is_const = true,
               .is_async = true,
               .is_unsafe = true},
        FnCase{.input = "extern fn f() {}", .qualifiers = "extern", .abi = "extern"},
        FnCase{.input = "fn r#match() {}", .name = "match"},
        FnCase{.input = "fn f<'a, 'b: 'a, T: Clone + 'a, const N: usize>() {}",
               .generics = "<'a, 'b: 'a, T: Clone + 'a, const N: usize>"},
        FnCase{
            .input =
                "fn f<T = u8, const N: usize = 3, const M: i32 = -1, const K: usize = { N }>() {}",
            .generics = "<T = u8, const N: usize = 3, const M: i32 = -1, const K: usize = { N }>"},
        FnCase{.input = "fn f<T: ?Sized + Iterator<Item = Vec<u8>>>() {}",
               .generics = "<T: ?Sized + Iterator<Item = Vec<u8>>>"},
        FnCase{.input = "fn f<#[may_dangle] T>() {}", .generics = "<#[may_dangle] T>"},
        FnCase{.input = "fn f<T>(t: T) -> T where T: Clone, for<'a> &'a T: Send, 'b: 'c, Vec<T>: "
                        "Default, {}",
               .generics = "<T>",
               .params = {"t: T"},
               .output = "-> T",
               .where = "where T: Clone, for<'a> &'a T: Send, 'b: 'c, Vec<T>: Default,"},
        FnCase{.input = "fn f(a: u32, b: String,) {}", .params = {"a: u32", "b: String"}},
        FnCase{.input = "fn f(#[allow(unused_mut)] mut a: u32) {}",
               .params = {"#[allow(unused_mut)] mut a: u32"}},
        FnCase{.input = "fn f((a, b): (u32, u32), _: u8, S { x }: S, [p, q]: [u8; 2]) {}",
               .params = {"(a, b): (u32, u32)", "_: u8", "S { x }: S", "[p, q]: [u8; 2]"}},
        FnCase{.input = "fn f(self) {}", .params = {"self"}},
        FnCase{.input = "fn f(mut self) {}", .params = {"mut self"}},
        FnCase{.input = "fn f(&self, a: u8) {}", .params = {"&self", "a: u8"}},
        FnCase{.input = "fn f(&mut self) {}", .params = {"&mut self"}},
        FnCase{.input = "fn f(&'a mut self) {}", .params = {"&'a mut self"}},
        FnCase{.input = "fn f(self: Box<Self>) {}", .params = {"self: Box<Self>"}},
        FnCase{.input = "fn f(mut self: Pin<&mut Self>) {}",
               .params = {"mut self: Pin<&mut Self>"}},
        FnCase{.input = "unsafe extern \"C\" fn f(a: i32, ...) {}",
               .qualifiers = "unsafe extern \"C\"",
               .abi = "extern \"C\"",
               .params = {"a: i32"},
               .variadic = "...",
               .is_unsafe = true},
        FnCase{.input = "unsafe extern \"C\" fn f(a: i32, #[attr] args: ...,) {}",
               .qualifiers = "unsafe extern \"C\"",
               .abi = "extern \"C\"",
               .params = {"a: i32"},
               .variadic = "#[attr] args: ...",
               .is_unsafe = true},
        FnCase{.input = "fn f() -> impl Fn(u32) -> u32 + Send {}",
               .output = "-> impl Fn(u32) -> u32 + Send"},
        FnCase{.input = "fn f() -> Result<Vec<u8>, Box<dyn Error>> {}",
               .output = "-> Result<Vec<u8>, Box<dyn Error>>"},
        FnCase{.input = "fn f(x: impl AsRef<str>, g: &dyn Fn(u8) -> u8, h: fn() -> !) -> ! {}",
               .params = {"x: impl AsRef<str>", "g: &dyn Fn(u8) -> u8", "h: fn() -> !"},
               .output = "-> !"}));

// Covers three shapes of parameter: a receiver, a plain binding whose `ref`, `mut` and name are
// found separately, and a destructuring pattern, which is only kept as a range of kind kOther.
TEST(FnItemDetailTest, ReceiverAndTypedParameterParts) {
  TokenStream s = lex_indexed("fn f(&self, ref mut s: String, (a, b): (u8, u8)) {}");
  auto r = parse_fn_item(s);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto& params = r.value().sig.params;
  // Must stop the test on a mismatch, as the lines below index the list directly.
  ASSERT_EQ(params.size(), 3u);
  EXPECT_TRUE(params[0].is_receiver);
  EXPECT_FALSE(params[1].is_receiver);
  EXPECT_EQ(params[1].pattern.kind, PatternKind::kIdent);
  EXPECT_NE(params[1].pattern.ref_token, kNoToken);
  EXPECT_NE(params[1].pattern.mut_token, kNoToken);
  EXPECT_EQ(s[params[1].pattern.ident_token].text, "s");
  EXPECT_TRUE(s[params[1].colon_token].is_punct(':'));
  EXPECT_EQ(text(s, params[1].type.range), norm("String"));
  EXPECT_EQ(params[2].pattern.kind, PatternKind::kOther);
  EXPECT_EQ(text(s, params[2].pattern.range), norm("(a, b)"));
  EXPECT_EQ(params[2].type.kind, TypeKind::kTuple);
  // Without a `->` there is no type node at all, not an empty one or one for `()`.
  ASSERT_TRUE(r.value().sig.output_type == std::nullopt);
  // Index of the opening parenthesis: `fn` is token 0, `f` is 1 and `(` is 2.
  EXPECT_EQ(r.value().sig.params_group, 2u);
}

// An attribute counts as documentation only if its path is exactly `doc`. The `///` line and
// `#[doc(hidden)]` qualify, whatever follows the word, while `docs` is another word and `doc::x` a
// longer path.
TEST(FnItemDetailTest, OutputTypeNodeAndDocAttributes) {
  TokenStream s =
      lex_indexed("/// a\n#[doc(hidden)] #[docs] #[doc::x] fn f() -> Result<u32, E> {}");
  auto r = parse_fn_item(s);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const FnItem& f = r.value();
  ASSERT_EQ(f.attrs.size(), 4u);
  EXPECT_TRUE(f.attrs[0].is_doc);
  EXPECT_TRUE(f.attrs[1].is_doc);
  EXPECT_FALSE(f.attrs[2].is_doc);
  EXPECT_FALSE(f.attrs[3].is_doc);
  ASSERT_TRUE(f.sig.output_type.has_value());
  EXPECT_EQ(f.sig.output_type->kind, TypeKind::kPath);
  EXPECT_EQ(text(s, f.sig.output_type->range), norm("Result<u32, E>"));
  // Each generic argument is a token range of its own, here `u32` and `E`, without the comma
  // between them.
  ASSERT_EQ(f.sig.output_type->last_segment_args.size(), 2u);
  EXPECT_EQ(text(s, f.sig.output_type->last_segment_args[0]), "u32");
}

// The body is pushed as an opaque brace group, which carries no inner tokens in this stream. The
// item parser has to accept it as a body, and the block parser has to return a block without
// statements instead of an error.
TEST(FnItemDetailTest, OpaqueBodyIsNeverEntered) {
  TokenStream s = lex_indexed("pub fn f(a: u8) -> u8");
  s.push_opaque(Delimiter::kBrace, 77, 3);
  auto r = parse_fn_item(s);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The opaque group takes up two tokens, its opening and its closing one, so the body starts two
  // before the end.
  EXPECT_EQ(r.value().body_token, s.size() - 2);
  auto b = parse_block(s, TokenRange{r.value().body_token, static_cast<uint32_t>(s.size())});
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_TRUE(b.value().stmts.empty());
}

// parse_fn_decl accepts a `;` in place of the body and marks the missing body with kNoToken, so
// its callers have to test for that before using the index.
TEST(FnItemDetailTest, DeclarationWithoutBody) {
  TokenStream s = lex_indexed("fn f(&self) -> u8;");
  auto r = parse_fn_decl(s);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().body_token, kNoToken);
  // The signature stops before the `;`, which is the last token, just as it stops before the brace
  // when there is a body.
  EXPECT_EQ(r.value().sig.range.end, s.size() - 1);
  // The same stream is refused by parse_fn_item, for which a body is required.
  EXPECT_FALSE(parse_fn_item(s).ok());
}

// Bounds marked maybe-const (`[const] Trait`) or with the older `~const`, as
// the standard library writes them in generics, `impl` types and where
// clauses.
INSTANTIATE_TEST_SUITE_P(
    ConstBounds, FnItemTest,
    ::testing::Values(
        FnCase{.input = "const fn f<T: [const] Destruct>(t: T) {}",
               .qualifiers = "const",
               .generics = "<T: [const] Destruct>",
               .params = {"t: T"},
               .is_const = true},
        FnCase{.input = "fn f<T: ~const Destruct + ?Sized>() {}",
               .generics = "<T: ~const Destruct + ?Sized>"},
        FnCase{.input = "fn f(g: impl [const] FnOnce(&T) -> u8, h: &dyn [const] Tr) {}",
               .params = {"g: impl [const] FnOnce(&T) -> u8", "h: &dyn [const] Tr"}},
        FnCase{.input = "fn f<B: ?Sized + [const] AsRef<[u8]>>() -> impl [const] Fn() where "
                        "T: [const] PartialOrd<U> + [const] Eq, for<'a> &'a T: [const] Tr {}",
               .generics = "<B: ?Sized + [const] AsRef<[u8]>>",
               .output = "-> impl [const] Fn()",
               .where = "where T: [const] PartialOrd<U> + [const] Eq, for<'a> &'a T: [const] "
                        "Tr"}));

}  // namespace
}  // namespace memoed::syntax
