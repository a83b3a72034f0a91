// Invisible groups, as a function written by macro_rules! reaches a proc
// macro: one around every substituted fragment. `«` and `»` mark them. The
// parser reads through them where the language does and keeps them in the
// ranges it reports, so what is copied keeps its group.
#include <string>
#include <vector>

#include "syntax_test_util.h"

namespace memoed::syntax {
namespace {

using testing::lex_grouped;
using testing::text;

// Whether tokens [r.begin, r.end) are exactly one invisible group.
bool is_one_group(const TokenStream& s, TokenRange r) {
  return !r.empty() && s[r.begin].is_open(Delimiter::kNone) && s.tree_end(r.begin) == r.end;
}

struct GroupedFnCase {
  const char* input;
  // The parts printed (groups print as their contents).
  const char* vis = "";
  std::vector<const char*> params = {};
  const char* output = "";
  const char* where = "";
  bool vis_is_group = false;
  bool body_is_group = false;
};

class GroupedFnTest : public ::testing::TestWithParam<GroupedFnCase> {};

TEST_P(GroupedFnTest, ParsesLikeThePlainForm) {
  const GroupedFnCase& c = GetParam();
  TokenStream s = lex_grouped(c.input);
  auto r = parse_fn_item(s);
  ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message << " at "
                      << testing::token_text(s, r.error().start);
  const FnItem& f = r.value();
  EXPECT_EQ(text(s, f.vis), testing::norm(c.vis)) << c.input;
  EXPECT_EQ(is_one_group(s, f.vis), c.vis_is_group) << c.input;
  std::vector<std::string> params;
  for (const Param& p : f.sig.params) params.push_back(text(s, p.range));
  std::vector<std::string> expected;
  for (const char* p : c.params) expected.push_back(testing::norm(p));
  EXPECT_EQ(params, expected) << c.input;
  EXPECT_EQ(text(s, f.sig.output), testing::norm(c.output)) << c.input;
  EXPECT_EQ(text(s, f.sig.where_clause), testing::norm(c.where)) << c.input;
  ASSERT_NE(f.body_token, kNoToken);
  EXPECT_EQ(s[f.body_token].is_open(Delimiter::kNone), c.body_is_group) << c.input;
  EXPECT_EQ(s.tree_end(f.body_token), s.size()) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Fragments, GroupedFnTest,
    ::testing::Values(
        // $v:vis, given a visibility or nothing.
        GroupedFnCase{.input = "«pub» fn f() {}", .vis = "pub", .vis_is_group = true},
        GroupedFnCase{.input = "«pub(crate)» fn f() {}", .vis = "pub(crate)", .vis_is_group = true},
        GroupedFnCase{
            .input = "«pub(in a::b)» fn f() {}", .vis = "pub(in a::b)", .vis_is_group = true},
        GroupedFnCase{.input = "«» fn f() {}", .vis_is_group = true},
        GroupedFnCase{.input = "««pub»» fn f() {}", .vis = "pub", .vis_is_group = true},
        // $l:lifetime in every place a lifetime goes.
        GroupedFnCase{.input = "fn f<«'a»>(x: &«'a» str) -> &«'a» str {}",
                      .params = {"x: &'a str"},
                      .output = "-> &'a str"},
        GroupedFnCase{.input = "fn f<«'a», «'b»: «'a»>(x: &«'a» mut &«'b» u8) {}",
                      .params = {"x: &'a mut &'b u8"}},
        GroupedFnCase{.input = "fn f<'a, T: «'a»>(x: V<«'a», T>, y: Box<dyn Tr + «'a»>) {}",
                      .params = {"x: V<'a, T>", "y: Box<dyn Tr + 'a>"}},
        GroupedFnCase{.input = "fn f<T>(x: impl Fn(&T) + «'static») where T: «'static», "
                               "«'static»: «'static» {}",
                      .params = {"x: impl Fn(&T) + 'static"},
                      .where = "where T: 'static, 'static: 'static"},
        GroupedFnCase{.input = "fn f(&«'a» self, x: u8) {}", .params = {"&'a self", "x: u8"}},
        GroupedFnCase{.input = "fn f(x: &««'a»» u8) {}", .params = {"x: &'a u8"}},
        // $t:ty, $r:ty, $p:pat_param, $n:ident (which comes without a group).
        GroupedFnCase{.input = "fn f(x: «u32», «mut y»: «Vec<u8>») -> «Option<u32>» {}",
                      .params = {"x: u32", "mut y: Vec<u8>"},
                      .output = "-> Option<u32>"},
        GroupedFnCase{.input = "fn f(«(a, b)»: «(u8, u8)», «_»: u8, «1..=2»: u8) {}",
                      .params = {"(a, b): (u8, u8)", "_: u8", "1..=2: u8"}},
        GroupedFnCase{.input = "fn f<T: «Clone» + «std::fmt::Debug»>(x: T) where «T»: «Copy» {}",
                      .params = {"x: T"},
                      .where = "where T: Copy"},
        // $b:block.
        GroupedFnCase{.input = "fn f() -> u8 «{ 1 }»", .output = "-> u8", .body_is_group = true},
        GroupedFnCase{.input = "fn f() ««{}»»", .body_is_group = true},
        // Everything at once, each fragment passed on through a second macro.
        GroupedFnCase{.input = "««pub»» fn f<««'a»»>(««mut x»»: &««'a»» ««str»») -> "
                               "««Result<u8, E>»» ««{ x }»»",
                      .vis = "pub",
                      .params = {"mut x: &'a str"},
                      .output = "-> Result<u8, E>",
                      .vis_is_group = true,
                      .body_is_group = true}));

// A type in a group is the type it holds: its kind and arguments, with the
// range covering the group.
struct GroupedTypeCase {
  const char* input;
  TypeKind kind;
  std::vector<const char*> args = {};
};

class GroupedTypeTest : public ::testing::TestWithParam<GroupedTypeCase> {};

TEST_P(GroupedTypeTest, TakesTheKindOfTheTypeInside) {
  const GroupedTypeCase& c = GetParam();
  TokenStream s = lex_grouped(c.input);
  auto r = parse_type(s, whole(s));
  ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message;
  EXPECT_EQ(r.value().kind, c.kind) << c.input;
  EXPECT_EQ(r.value().range.begin, 0u) << c.input;
  EXPECT_EQ(r.value().range.end, s.size()) << c.input;
  std::vector<std::string> args;
  for (TokenRange a : r.value().last_segment_args) args.push_back(text(s, a));
  std::vector<std::string> expected;
  for (const char* a : c.args) expected.push_back(testing::norm(a));
  EXPECT_EQ(args, expected) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Types, GroupedTypeTest,
    ::testing::Values(GroupedTypeCase{"«u8»", TypeKind::kPath},
                      GroupedTypeCase{"«Result<u32, E>»", TypeKind::kPath, {"u32", "E"}},
                      GroupedTypeCase{"««Option<«Vec<u8>»>»»", TypeKind::kPath, {"Vec<u8>"}},
                      GroupedTypeCase{"«&'a str»", TypeKind::kReference},
                      GroupedTypeCase{"«(u8, u8)»", TypeKind::kTuple},
                      GroupedTypeCase{"«impl Fn()»", TypeKind::kImplTrait},
                      GroupedTypeCase{"«!»", TypeKind::kNever},
                      // Not one type: the group is kept whole, unread.
                      GroupedTypeCase{"«u8 u8»", TypeKind::kGroup},
                      GroupedTypeCase{"«»", TypeKind::kGroup}));

// An identifier pattern in a group stays one, so a `mut` inside is found.
TEST(GroupedPatternTest, IdentifierPatternInsideIsTakenApart) {
  TokenStream s = lex_grouped("««ref mut x»»");
  auto r = parse_pattern(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Pattern& p = r.value();
  ASSERT_EQ(p.kind, PatternKind::kIdent);
  EXPECT_EQ(p.range.begin, 0u);
  EXPECT_EQ(p.range.end, s.size());
  EXPECT_EQ(text(s, p.ident_range), "ref mut x");
  EXPECT_TRUE(s[p.ref_token].is_ident("ref"));
  EXPECT_TRUE(s[p.mut_token].is_ident("mut"));
  EXPECT_TRUE(s[p.ident_token].is_ident("x"));
}

TEST(GroupedPatternTest, RangeAfterAGroupIsOnePattern) {
  TokenStream s = lex_grouped("«a»..=«b»");
  auto r = parse_pattern(s, whole(s));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().kind, PatternKind::kOther);
  EXPECT_EQ(r.value().range.end, s.size());
}

TEST(GroupedExprTest, LabelsAndLoopControlTakeAGroupedLifetime) {
  for (const char* input :
       {"«'a»: loop { break «'a»; }", "«'a»: { continue «'a» }", "'a: «{ 1 }»"}) {
    TokenStream s = lex_grouped(input);
    auto r = parse_expr(s, whole(s));
    EXPECT_TRUE(r.ok()) << input << ": " << r.error().message;
  }
}

struct GroupedErrorCase {
  const char* input;
  const char* message;
  SpanId at;  // index of the token the error points at
};

class GroupedErrorTest : public ::testing::TestWithParam<GroupedErrorCase> {};

// A group that holds something else than the fragment the position takes is
// reported where the plain form would be.
TEST_P(GroupedErrorTest, ReportsAtTheGroup) {
  const GroupedErrorCase& c = GetParam();
  TokenStream s = lex_grouped(c.input);
  auto r = parse_fn_item(s);
  ASSERT_FALSE(r.ok()) << c.input;
  EXPECT_EQ(r.error().message, c.message) << c.input;
  EXPECT_EQ(r.error().start, c.at) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, GroupedErrorTest,
    ::testing::Values(GroupedErrorCase{"«struct» fn f() {}", "expected `fn`", 0},
                      GroupedErrorCase{"«pub» «pub» fn f() {}", "expected `fn`", 3},
                      GroupedErrorCase{"fn f() «{} {}»", "expected `{`", 4},
                      GroupedErrorCase{"fn f() «u8»", "expected `{`", 4},
                      GroupedErrorCase{"fn f<«u8 u8»>() {}", "expected generic parameter", 3}));

}  // namespace
}  // namespace memoed::syntax
