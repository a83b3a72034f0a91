/*
 * Checks what parse_type reports about a type: its kind, the tokens it covers, and the generic
 * arguments written on the last segment of its path. Most inputs come from one table, where each
 * text is lexed, parsed over its full range and compared with the expected kind and argument list.
 * Arguments come back as token ranges into the parsed stream, so they are printed from that stream
 * and compared with the expected text after norm has given it the same spacing. Two further tests
 * cover a type inside an invisible group and a type that is only part of a longer stream.
 */
#include <vector>

#include "syntax_test_util.h"

namespace memoed::syntax {
namespace {

using testing::lex_indexed;
using testing::norm;
using testing::text;

// `angle` is kept apart from `args` because `Result<>` has angle brackets but no arguments. The
// table uses designated initializers, which must follow the order of these fields, so a new field
// has to be placed with that in mind.
struct TypeCase {
  const char* input;
  TypeKind kind;
  bool angle = false;
  std::vector<const char*> args = {};
};

class ParseTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ParseTypeTest, KindAndLastSegmentArguments) {
  const TypeCase& c = GetParam();
  TokenStream s = lex_indexed(c.input);
  auto r = parse_type(s, whole(s));
  ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message;
  const Type& t = r.value();
  // The casts make a failure print both kinds as numbers.
  EXPECT_EQ(static_cast<int>(t.kind), static_cast<int>(c.kind)) << c.input;
  EXPECT_EQ(t.range.begin, 0u);
  // The end is exclusive, so this holds only if the type took in every token of the input.
  EXPECT_EQ(t.range.end, s.size());
  EXPECT_EQ(t.last_segment_has_angle_args, c.angle) << c.input;
  // The loop below indexes the parsed arguments by the expected count, so a mismatch has to stop
  // the test here.
  ASSERT_EQ(t.last_segment_args.size(), c.args.size()) << c.input;
  for (size_t i = 0; i < c.args.size(); ++i) {
    EXPECT_EQ(text(s, t.last_segment_args[i]), norm(c.args[i])) << c.input << " arg " << i;
  }
}

// Only the last segment counts: `std::vec::Vec<T>::IntoIter` expects no arguments, and `<T as
// Trait<u8>>::X<u16>` expects just `u16`. In `A<B<C<u8>>>` the run of `>` must close one list at a
// time, leaving `B<C<u8>>` as the single argument. `Fn(u32) -> u32` is a path without angle
// brackets. Small differences change the kind: `(u8)` is kParen but `(u8,)` is kTuple, `for<'a>
// fn(&'a u8)` is kFnPtr but `for<'a> Tr<'a>` is kDynTrait, and `Tr + Send` is kDynTrait even
// without `dyn`.
INSTANTIATE_TEST_SUITE_P(
    Types, ParseTypeTest,
    ::testing::Values(
        TypeCase{.input = "u32", .kind = TypeKind::kPath},
        TypeCase{.input = "::std::string::String", .kind = TypeKind::kPath},
        TypeCase{.input = "Vec<u8>", .kind = TypeKind::kPath, .angle = true, .args = {"u8"}},
        TypeCase{.input = "Vec::<u8>", .kind = TypeKind::kPath, .angle = true, .args = {"u8"}},
        TypeCase{.input = "Result<memoed::Return<u32>, E>",
                 .kind = TypeKind::kPath,
                 .angle = true,
                 .args = {"memoed::Return<u32>", "E"}},
        TypeCase{
            .input = "Vec<Vec<u8>>", .kind = TypeKind::kPath, .angle = true, .args = {"Vec<u8>"}},
        TypeCase{
            .input = "A<B<C<u8>>>", .kind = TypeKind::kPath, .angle = true, .args = {"B<C<u8>>"}},
        TypeCase{.input = "Foo<'a, T, N, { N + 1 }, Item = u32, Assoc: Bound>",
                 .kind = TypeKind::kPath,
                 .angle = true,
                 .args = {"'a", "T", "N", "{ N + 1 }", "Item = u32", "Assoc: Bound"}},
        TypeCase{.input = "Foo<3, -1, 'c', Item<'a> = &'a u8, Tr: Send + 'static>",
                 .kind = TypeKind::kPath,
                 .angle = true,
                 .args = {"3", "-1", "'c'", "Item<'a> = &'a u8", "Tr: Send + 'static"}},
        TypeCase{.input = "Result<>", .kind = TypeKind::kPath, .angle = true, .args = {}},
        TypeCase{.input = "std::vec::Vec<T>::IntoIter", .kind = TypeKind::kPath},
        TypeCase{.input = "<T as Trait>::X", .kind = TypeKind::kPath},
        TypeCase{.input = "<T as Trait<u8>>::X<u16>",
                 .kind = TypeKind::kPath,
                 .angle = true,
                 .args = {"u16"}},
        TypeCase{.input = "<<T as A>::B as C>::D", .kind = TypeKind::kPath},
        TypeCase{.input = "<Vec<T>>::Item", .kind = TypeKind::kPath},
        TypeCase{.input = "Fn(u32) -> u32", .kind = TypeKind::kPath},
        TypeCase{.input = "Box<dyn Fn(&str) -> Vec<u8> + Send + 'static>",
                 .kind = TypeKind::kPath,
                 .angle = true,
                 .args = {"dyn Fn(&str) -> Vec<u8> + Send + 'static"}},
        TypeCase{.input = "&'a mut T", .kind = TypeKind::kReference},
        TypeCase{.input = "&&str", .kind = TypeKind::kReference},
        TypeCase{.input = "&dyn Tr", .kind = TypeKind::kReference},
        TypeCase{.input = "*const u8", .kind = TypeKind::kPointer},
        TypeCase{.input = "*mut *const u8", .kind = TypeKind::kPointer},
        TypeCase{.input = "()", .kind = TypeKind::kTuple},
        TypeCase{.input = "(u8,)", .kind = TypeKind::kTuple},
        TypeCase{.input = "(u8, String)", .kind = TypeKind::kTuple},
        TypeCase{.input = "(u8)", .kind = TypeKind::kParen},
        TypeCase{.input = "[u8]", .kind = TypeKind::kSlice},
        TypeCase{.input = "[u8; 4]", .kind = TypeKind::kArray},
        TypeCase{.input = "[u8; N * 2]", .kind = TypeKind::kArray},
        TypeCase{.input = "[[u8; 2]; { N }]", .kind = TypeKind::kArray},
        TypeCase{.input = "fn(u32) -> u32", .kind = TypeKind::kFnPtr},
        TypeCase{.input = "unsafe extern \"C\" fn(x: u32, ...) -> u32", .kind = TypeKind::kFnPtr},
        TypeCase{.input = "extern fn()", .kind = TypeKind::kFnPtr},
        TypeCase{.input = "for<'a> fn(&'a u8)", .kind = TypeKind::kFnPtr},
        TypeCase{.input = "for<'a> unsafe fn(&'a u8) -> &'a u8", .kind = TypeKind::kFnPtr},
        TypeCase{.input = "impl Fn(u32) -> u32 + Send + 'a", .kind = TypeKind::kImplTrait},
        TypeCase{.input = "impl Iterator<Item = u8> + use<'a, T>", .kind = TypeKind::kImplTrait},
        TypeCase{.input = "impl for<'a> Fn(&'a u8) + ?Sized", .kind = TypeKind::kImplTrait},
        TypeCase{.input = "dyn for<'a> Tr<'a>", .kind = TypeKind::kDynTrait},
        TypeCase{.input = "dyn Tr + Send + 'a", .kind = TypeKind::kDynTrait},
        TypeCase{.input = "dyn (Tr) + Send", .kind = TypeKind::kDynTrait},
        TypeCase{.input = "Tr + Send", .kind = TypeKind::kDynTrait},
        TypeCase{.input = "for<'a> Tr<'a>", .kind = TypeKind::kDynTrait},
        TypeCase{.input = "!", .kind = TypeKind::kNever},
        TypeCase{.input = "_", .kind = TypeKind::kInfer},
        TypeCase{.input = "m!(u8)", .kind = TypeKind::kMacro},
        TypeCase{.input = "a::m![u8; 3]", .kind = TypeKind::kMacro},
        TypeCase{.input = "Option<Box<dyn Error>>",
                 .kind = TypeKind::kPath,
                 .angle = true,
                 .args = {"Box<dyn Error>"}},
        TypeCase{
            .input = "Cow<'a, str>", .kind = TypeKind::kPath, .angle = true, .args = {"'a", "str"}},
        TypeCase{.input = "Pin<&mut Self>",
                 .kind = TypeKind::kPath,
                 .angle = true,
                 .args = {"&mut Self"}},
        TypeCase{.input = "S<{ [1, 2].len() }>",
                 .kind = TypeKind::kPath,
                 .angle = true,
                 .args = {"{ [1, 2].len() }"}}));

// A macro's `$t:ty` is read as the type inside (more cases in
// invisible_group_test.cc).
TEST(ParseTypeGroupTest, InvisibleGroupIsTheTypeInside) {
  TokenStream inner;
  inner.push_ident("u8");
  TokenStream s;
  s.push_group(Delimiter::kNone, inner);
  auto r = parse_type(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().kind, TypeKind::kPath);
  // The kind comes from the `u8` inside, but the range also covers the group's two delimiters,
  // three tokens in all.
  EXPECT_EQ(r.value().range.end, s.size());
}

// A caller may hand over a slice of a larger stream, such as the type in a declaration; the parser
// has to stay inside that slice.
TEST(ParseTypeGroupTest, ParsesSubRangeOnly) {
  TokenStream s = lex_indexed("x: Vec<u8> = y");
  // The tokens are `x` 0, `:` 1, `Vec` 2, `<` 3, `u8` 4, `>` 5, `=` 6 and `y` 7, so the half-open
  // range from 2 to 6 holds exactly `Vec<u8>`.
  auto r = parse_type(s, TokenRange{2, 6});
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The resulting range counts from the start of the full stream, not from the start of the slice,
  // which is why it can be printed from `s` directly.
  EXPECT_EQ(text(s, r.value().range), norm("Vec<u8>"));
}

}  // namespace
}  // namespace memoed::syntax
