/*
 * Checks the refusal of return types that lack `Return` when the flag is set, the compile error
 * that reports it, the age guard around returning a cached value, and the doc attributes added to
 * the function. The flag tests follow one path: get_output_info summarises the signature,
 * return_flag_refuses decides from the path text, and return_flag_error and append_compile_error
 * turn the spans and type text into tokens. one_compile_error reads those tokens back, so the
 * tests compare a message and two spans.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "helpers/documentation.h"
#include "helpers/fixture.h"
#include "helpers/helpers.h"
#include "helpers/signature.h"
#include "helpers/value_type.h"
#include "tokens/compile_error.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed::helpers {
namespace {

using memoed::testing::canon;
using memoed::testing::parse_fn;
using memoed::testing::printed;

// `path_text` is the type's identifiers joined by `::`, as in `Result::u32::E`, and not Rust
// source. It is handed over directly, so these rows need no parsing.
struct FlagCase {
  bool flag{};
  std::string path_text{};
  bool refused{};
};

class CheckFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CheckFlagTest, RefusesTypesWithoutReturn) {
  EXPECT_EQ(return_flag_refuses(GetParam().flag, GetParam().path_text), GetParam().refused);
}

// With the flag off nothing is refused, not even an empty path. With it on, the text must contain
// `Return` in exactly that case, so an empty path and `return` are both refused.
INSTANTIATE_TEST_SUITE_P(
    Flags, CheckFlagTest,
    ::testing::Values(
        FlagCase{.flag = false, .path_text = "u32", .refused = false},
        FlagCase{.flag = false, .path_text = "", .refused = false},
        FlagCase{.flag = true, .path_text = "u32", .refused = true},
        FlagCase{.flag = true, .path_text = "", .refused = true},
        FlagCase{.flag = true, .path_text = "Result::u32::E", .refused = true},
        FlagCase{.flag = true, .path_text = "memoed::Return::u32", .refused = false},
        FlagCase{.flag = true, .path_text = "Result::memoed::Return::u32::E", .refused = false},
        FlagCase{.flag = true, .path_text = "Option::Return::u32", .refused = false},
        // A plain substring test: any identifier containing it passes.
        FlagCase{.flag = true, .path_text = "ReturnCode", .refused = false},
        FlagCase{.flag = true, .path_text = "return", .refused = true}));

// The output as (start span, end span, message) of its one compile error.
struct OneError {
  SpanId start = 0;
  SpanId end = 0;
  std::string message;
};

// Returns nullopt for any other shape, so a caller must check the result before reading it.
std::optional<OneError> one_compile_error(const TokenStream& out) {
  // The ten tokens are two colons, `core`, two colons, `compile_error`, `!`, the opening brace at
  // 7, the message at 8 and the closing brace. A change to how the error is written shifts these
  // indices.
  if (out.size() != 10 || !out[7].is_open(Delimiter::kBrace) ||
      out[8].kind != TokenKind::kLiteral) {
    return std::nullopt;
  }
  // Decodes the literal, so that escapes such as the newlines in the message compare as real
  // characters.
  auto message = string_literal_value(out[8].text);
  if (!message) return std::nullopt;
  // The two ends of the reported range sit on different tokens: the start on the first one, the
  // end on the message literal.
  return OneError{out[0].span, out[8].span, *message};
}

// Compared character for character, including the space before the second newline and the padding
// after each bar.
constexpr char kExpectedPrefix[] =
    "\nWhen specifying `with_memoed_flag = true`, the return type must be wrapped in "
    "`memoed::Return<T>`. \nThe following return types are supported: \n|    "
    "`memoed::Return<T>`\n|    `std::result::Result<memoed::Return<T>, E>`\n|    "
    "`std::option::Option<memoed::Return<T>>`\nFound type: ";

// The spans 6 and 17 differ, so swapping the two ends would be noticed. The type text is copied as
// given and followed by a full stop.
TEST(ReturnFlagErrorTest, MessageAndSpan) {
  TokenStream out;
  append_compile_error(out, return_flag_error(6, 17, "Result<u32,MyError>"));
  auto e = one_compile_error(out);
  ASSERT_TRUE(e) << printed(out);
  EXPECT_EQ(e->message, std::string(kExpectedPrefix) + "Result<u32,MyError>.");
  EXPECT_EQ(e->start, 6u);
  EXPECT_EQ(e->end, 17u);
  EXPECT_EQ(out[2].text, "core");
  EXPECT_EQ(out[5].text, "compile_error");
}

struct ErrorCase {
  std::string item{};
  std::string found{};  // the text after "Found type: "
  SpanId start{};
  SpanId end{};
};

class FlagErrorFromItemTest : public ::testing::TestWithParam<ErrorCase> {};

// Runs the path from item text to error tokens, with parse_fn's index spans making the expected
// range countable.
TEST_P(FlagErrorFromItemTest, CoversTheReturnType) {
  auto p = parse_fn(GetParam().item);
  ASSERT_EQ(p.error, "");
  OutputInfo info = get_output_info(p.tokens, p.fn.sig);
  // Each row has to be one the flag refuses. The tuple row shows that the path text is not the
  // type text: `Return` occurs in the tuple, yet the path text does not contain it.
  ASSERT_TRUE(return_flag_refuses(true, info.return_path_text));
  TokenStream out;
  append_compile_error(out,
                       return_flag_error(info.span_start, info.span_end, info.return_type_text));
  auto e = one_compile_error(out);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->message.ends_with("\nFound type: " + GetParam().found + ".")) << e->message;
  EXPECT_EQ(e->start, GetParam().start);
  EXPECT_EQ(e->end, GetParam().end);
}

// `->` counts as two tokens, which puts the start of the type at 6 in these items. The found text
// has no space after the comma even where the item has one. Without a written return type there is
// no token to point at, so both ends fall back to kCallSite and the type reads `()`.
INSTANTIATE_TEST_SUITE_P(
    Items, FlagErrorFromItemTest,
    ::testing::Values(
        // fn(0) f(1) ((2) )(3) -(4) >(5) u32(6)
        ErrorCase{.item = "fn f() -> u32 {}", .found = "u32", .start = 6, .end = 6},
        // Result(6) <(7) u32(8) ,(9) MyError(10) >(11)
        ErrorCase{.item = "fn f() -> Result<u32, MyError> {}",
                  .found = "Result<u32,MyError>",
                  .start = 6,
                  .end = 11},
        // ((6) memoed ... u8(15) )(16): the closing parenthesis is the last token
        ErrorCase{.item = "fn f() -> (memoed::Return<u32>, u8) {}",
                  .found = "(memoed::Return<u32>,u8)",
                  .start = 6,
                  .end = 16},
        ErrorCase{.item = "fn f() {}", .found = "()", .start = kCallSite, .end = kCallSite}));

TEST(ReturnCacheBlockTest, WithoutTimeTheStatementsComeBackUntouched) {
  Result<TokenStream> stmts = lex("return result.to_owned()");
  ASSERT_TRUE(stmts.ok());
  auto out = gen_return_cache_block(std::nullopt, stmts.value());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(printed(out.value()), canon("return result.to_owned()"));
}

// The cached entry is a pair of creation time and value. Rebinding `result` to the second half
// lets the same statements work with and without a time. The comparison is strict and as_secs
// drops fractions: at 59.9 seconds the age is 59 and the entry is returned, at 60 it is not.
TEST(ReturnCacheBlockTest, WithTimeTheStatementsAreGuardedByTheAge) {
  Result<TokenStream> stmts = lex("return result.to_owned()");
  ASSERT_TRUE(stmts.ok());
  auto out = gen_return_cache_block(60, stmts.value());
  ASSERT_TRUE(out.ok()) << out.error().message;
  // Written as the templates are, local names included.
  auto expected = quote(
      "let (created_sec, result) = result; "
      "if now.duration_since(*created_sec).as_secs() < 60u64 { #stmts }",
      bindings("stmts", stmts.value()));
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(printed(out.value()), printed(expected.value()));
  // Zero is a time like any other and must not be treated as nullopt. The guard becomes `< 0u64`,
  // which no unsigned age satisfies, so the guarded statements do not run.
  auto zero = gen_return_cache_block(0, TokenStream());
  ASSERT_TRUE(zero.ok());
  EXPECT_NE(printed(zero.value()).find("< 0u64"), std::string::npos) << printed(zero.value());
}

// `appended` lists, in order, what must follow the given attributes.
struct AttrCase {
  std::vector<std::string> attributes{};
  std::vector<std::string> appended{};
};

class FillInAttributesTest : public ::testing::TestWithParam<AttrCase> {};

// The expected list starts with the given attributes, so the test also proves that they keep their
// order and content. fill_in_attributes changes the vector in place.
TEST_P(FillInAttributesTest, AppendsTheCachingDocs) {
  std::vector<TokenStream> attrs;
  std::vector<std::string> expected;
  for (const std::string& a : GetParam().attributes) {
    Result<TokenStream> t = lex(a);
    ASSERT_TRUE(t.ok()) << a;
    attrs.push_back(t.value());
    expected.push_back(canon(a));
  }
  for (const std::string& a : GetParam().appended) expected.push_back(canon(a));
  fill_in_attributes(attrs, "This is a memoed function that uses the [`FIB`] memoed static.");
  std::vector<std::string> got;
  for (const TokenStream& a : attrs) got.push_back(printed(a));
  EXPECT_EQ(got, expected);
}

// Has to repeat the sentence passed to fill_in_attributes above, wrapped as a `doc` attribute.
const std::string kExtra =
    R"(#[doc = "This is a memoed function that uses the [`FIB`] memoed static."])";

// An existing `doc` attribute at any position brings an empty doc line and a heading before the
// sentence, which sets it apart from the function's own text. `#[doc(hidden)]` counts as well
// although it holds no text, because only the path is looked at.
INSTANTIATE_TEST_SUITE_P(
    Attributes, FillInAttributesTest,
    ::testing::Values(
        AttrCase{.attributes = {}, .appended = {kExtra}},
        AttrCase{.attributes = {"#[inline]", "#[allow(dead_code)]"}, .appended = {kExtra}},
        AttrCase{.attributes = {"/// Adds one.", "#[inline]"},
                 .appended = {R"(#[doc = ""])", R"(#[doc = "# Caching"])", kExtra}},
        AttrCase{.attributes = {"#[doc(hidden)]"},
                 .appended = {R"(#[doc = ""])", R"(#[doc = "# Caching"])", kExtra}},
        AttrCase{.attributes = {"#[inline]", R"(#[doc = "x"])"},
                 .appended = {R"(#[doc = ""])", R"(#[doc = "# Caching"])", kExtra}},
        // Only the path `doc` alone counts.
        AttrCase{.attributes = {"#[doc::x]", "#[docs = \"x\"]", "#[cfg_attr(all(), doc = \"x\")]"},
                 .appended = {kExtra}}));

}  // namespace
}  // namespace memoed::helpers
