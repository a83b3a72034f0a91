/*
 * Exercises helpers that work on the text of one literal at a time. classify_literal names the
 * kind from the spelling, string_literal_value and int_literal_value decode the text, and
 * string_literal and int_literal go the other way. The decoders return an empty optional for text
 * of another kind or with bad syntax, which is distinct from decoding to an empty string or to
 * zero. An integer too large for 64 bits is a third outcome: it decodes, but with an overflow
 * flag. Written strings are decoded again and also passed through lex, which ties the writer to
 * both readers.
 */
#include "tokens/literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tokens/lexer.h"

namespace memoed {
namespace {

struct ClassifyCase {
  const char* text;
  LiteralKind kind;
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, Classifies) {
  EXPECT_EQ(classify_literal(GetParam().text), GetParam().kind) << GetParam().text;
}

// The base prefix decides before any suffix or exponent is considered: in `0x1f32` the `f32` is
// made of hex digits, and `0b1e3` counts as an integer although `1e3` is a float. Without a
// prefix, a trailing dot, an exponent or an `f32` or `f64` suffix is each enough for a float. Text
// that starts none of these forms, including `true` and the empty string, falls to kVerbatim.
INSTANTIATE_TEST_SUITE_P(
    Literals, ClassifyTest,
    ::testing::Values(ClassifyCase{.text = R"("s")", .kind = LiteralKind::kStr},
                      ClassifyCase{.text = R"(r"s")", .kind = LiteralKind::kStr},
                      ClassifyCase{.text = R"##(r#"s"#)##", .kind = LiteralKind::kStr},
                      ClassifyCase{.text = R"(b"s")", .kind = LiteralKind::kByteStr},
                      ClassifyCase{.text = R"(br"s")", .kind = LiteralKind::kByteStr},
                      ClassifyCase{.text = R"##(br#"s"#)##", .kind = LiteralKind::kByteStr},
                      ClassifyCase{.text = R"(c"s")", .kind = LiteralKind::kCStr},
                      ClassifyCase{.text = R"(cr"s")", .kind = LiteralKind::kCStr},
                      ClassifyCase{.text = "b'x'", .kind = LiteralKind::kByte},
                      ClassifyCase{.text = "'x'", .kind = LiteralKind::kChar},
                      ClassifyCase{.text = "42", .kind = LiteralKind::kInt},
                      ClassifyCase{.text = "0x2a", .kind = LiteralKind::kInt},
                      ClassifyCase{.text = "0x1f32", .kind = LiteralKind::kInt},
                      ClassifyCase{.text = "0b1e3", .kind = LiteralKind::kInt},
                      ClassifyCase{.text = "1_000u8", .kind = LiteralKind::kInt},
                      ClassifyCase{.text = "1.5", .kind = LiteralKind::kFloat},
                      ClassifyCase{.text = "1.", .kind = LiteralKind::kFloat},
                      ClassifyCase{.text = "1e3", .kind = LiteralKind::kFloat},
                      ClassifyCase{.text = "1E-3", .kind = LiteralKind::kFloat},
                      ClassifyCase{.text = "2f32", .kind = LiteralKind::kFloat},
                      ClassifyCase{.text = "2f64", .kind = LiteralKind::kFloat},
                      ClassifyCase{.text = "true", .kind = LiteralKind::kVerbatim},
                      ClassifyCase{.text = "", .kind = LiteralKind::kVerbatim}));

// An empty optional means the text is not a well-formed string literal. The literal `""` instead
// holds an empty string, and the two must not be confused.
struct StringValueCase {
  const char* text;
  std::optional<std::string> value;
};

class StringValueTest : public ::testing::TestWithParam<StringValueCase> {};

TEST_P(StringValueTest, ReadsTheContent) {
  EXPECT_EQ(string_literal_value(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Strings, StringValueTest,
    ::testing::Values(
        StringValueCase{.text = R"("plain")", .value = "plain"},
        StringValueCase{.text = R"("")", .value = ""},
        StringValueCase{.text = R"("\n\r\t\\\0\'\"")", .value = std::string("\n\r\t\\\0'\"", 7)},
        StringValueCase{.text = R"("\x41\x7f")", .value = "A\x7f"},
        StringValueCase{.text = R"("\u{e9}\u{1F600}\u{1_F600}")", .value = "é😀😀"},
        StringValueCase{.text = "\"a\\\n    b\"", .value = "ab"},
        StringValueCase{.text = "\"a\\\n\n\t b\"", .value = "ab"},
        StringValueCase{.text = "\"a\\\r\n  b\"", .value = "ab"},
        StringValueCase{.text = "\"two\nlines\"", .value = "two\nlines"},
        StringValueCase{.text = "\"crlf\r\nline\"", .value = "crlf\nline"},
        StringValueCase{.text = R"("u32")", .value = "u32"},
        StringValueCase{.text = R"(r"raw \n")", .value = R"(raw \n)"},
        StringValueCase{.text = R"##(r#"a "quoted" b"#)##", .value = R"(a "quoted" b)"},
        StringValueCase{.text = R"###(r##"x"#y"##)###", .value = R"(x"#y)"},
        StringValueCase{.text = R"(r"")", .value = ""},
        // Malformed ones are not strings at all.
        StringValueCase{.text = R"("\x80")", .value = std::nullopt},
        StringValueCase{.text = R"("\q")", .value = std::nullopt},
        StringValueCase{.text = R"("\u{110000}")", .value = std::nullopt},
        StringValueCase{.text = R"("\u{D800}")", .value = std::nullopt},
        StringValueCase{.text = R"("\u{}")", .value = std::nullopt},
        StringValueCase{.text = R"("\u{1234567}")", .value = std::nullopt},
        StringValueCase{.text = R"("\u41")", .value = std::nullopt},
        StringValueCase{.text = R"("a"b")", .value = std::nullopt},
        StringValueCase{.text = R"("open)", .value = std::nullopt},
        StringValueCase{.text = R"("\")", .value = std::nullopt},
        StringValueCase{.text = "\"bare\rcr\"", .value = std::nullopt},
        StringValueCase{.text = R"##(r#"x")##", .value = std::nullopt},
        StringValueCase{.text = R"(b"bytes")", .value = std::nullopt},
        StringValueCase{.text = "'c'", .value = std::nullopt},
        StringValueCase{.text = "42", .value = std::nullopt},
        StringValueCase{.text = "\"", .value = std::nullopt}));

// Both fields are C strings and end at the first NUL, so content with an embedded NUL cannot go in
// this table and has its own test.
struct WriteCase {
  const char* content;
  const char* literal;
};

class StringWriteTest : public ::testing::TestWithParam<WriteCase> {};

// The exact spelling is checked first, then the round trip through the decoder. A decoder that
// shared a mistake with the writer could still pass the second check, which is why the expected
// literal is also spelled out.
TEST_P(StringWriteTest, WritesAndReadsBack) {
  const WriteCase& c = GetParam();
  std::string literal = string_literal(c.content);
  EXPECT_EQ(literal, c.literal);
  EXPECT_EQ(string_literal_value(literal), std::string(c.content));
  // The written literal is a single well-formed token.
  auto lexed = lex(literal);
  ASSERT_TRUE(lexed.ok()) << lexed.error().message;
  // The count is asserted before indexing. More than one token would mean that a quote in the
  // content had ended the literal early.
  ASSERT_EQ(lexed.value().size(), 1u);
  EXPECT_EQ(lexed.value()[0].text, literal);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, StringWriteTest,
    ::testing::Values(
        WriteCase{.content = "plain", .literal = R"("plain")"},
        WriteCase{.content = "", .literal = R"("")"},
        WriteCase{.content = R"(say "hi")", .literal = R"("say \"hi\"")"},
        WriteCase{.content = R"(back\slash)", .literal = R"("back\\slash")"},
        WriteCase{.content = "line\nbreak\r\ttab", .literal = R"("line\nbreak\r\ttab")"},
        WriteCase{.content = "bell\x07 del\x7f", .literal = R"("bell\u{7} del\u{7f}")"},
        WriteCase{.content = "é 😀 名前", .literal = "\"é 😀 名前\""},
        WriteCase{.content = "'single'", .literal = R"("'single'")"},
        WriteCase{.content = "#[doc]", .literal = R"("#[doc]")"},
        WriteCase{.content = "`memoed` needs `Clone`:\n```\nlet x = 1;\n```",
                  .literal = R"("`memoed` needs `Clone`:\n```\nlet x = 1;\n```")"},
        WriteCase{.content = "Unknown field: `sise`. Did you mean `size`?",
                  .literal = R"("Unknown field: `sise`. Did you mean `size`?")"},
        WriteCase{.content = "trailing\\", .literal = R"("trailing\\")"}));

TEST(StringWriteTest, NulIsEscaped) {
  std::string content("a\0b", 3);
  std::string literal = string_literal(content);
  EXPECT_EQ(literal, R"("a\0b")");
  EXPECT_EQ(string_literal_value(literal), content);
}

TEST(StringWriteTest, InvalidUtf8BecomesReplacementCharacter) {
  // The text is split because `b` is a hex digit: written together, `\xffb` would be read as one
  // oversized escape.
  std::string literal = string_literal(
      "a\xff"
      "b");
  // EF BF BD is the UTF-8 encoding of U+FFFD, so the one invalid byte turns into one replacement
  // character. The original byte is lost, and for that reason this test does not compare a decoded
  // value with the input.
  EXPECT_EQ(literal,
            "\"a\xEF\xBF\xBD"
            "b\"");
  // Lexing succeeds only because the byte was replaced, since lex refuses source text that is not
  // valid UTF-8.
  EXPECT_TRUE(lex(literal).ok());
}

// Not every field counts in every case: with ok false only the absence of a result is checked, and
// with overflow true the value is ignored.
struct IntCase {
  const char* text;
  bool ok;
  uint64_t value;
  bool overflow;
  const char* suffix;
};

class IntValueTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntValueTest, ReadsTheValue) {
  const IntCase& c = GetParam();
  auto v = int_literal_value(c.text);
  ASSERT_EQ(v.has_value(), c.ok) << c.text;
  // A case that expects failure ends here, as there is no result to inspect.
  if (!v) return;
  EXPECT_EQ(v->overflow, c.overflow) << c.text;
  // After an overflow the value is left unchecked, so callers should test the flag before using
  // it. The suffix is still compared and must be right even when the digits do not fit.
  if (!c.overflow) {
    EXPECT_EQ(v->value, c.value) << c.text;
  }
  EXPECT_EQ(v->suffix, c.suffix) << c.text;
}

// The value 60 appears in four bases, for example `0x3c` as 3*16+12 and `0o74` as 7*8+4. A suffix
// starts at the first letter that is not a digit of the base: `0x1f32` is 7986 with no suffix,
// while `0xff_i32` is 255 with `i32`, the underscore belonging to neither. 18446744073709551615 is
// the largest value that fits, and one more sets overflow. Digits outside the base, as in `0b102`,
// and a prefix without digits, as in `0x_`, are failures, not overflows.
INSTANTIATE_TEST_SUITE_P(
    Ints, IntValueTest,
    ::testing::Values(
        IntCase{.text = "0", .ok = true, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = "60", .ok = true, .value = 60, .overflow = false, .suffix = ""},
        IntCase{.text = "0x3c", .ok = true, .value = 60, .overflow = false, .suffix = ""},
        IntCase{.text = "0x3C", .ok = true, .value = 60, .overflow = false, .suffix = ""},
        IntCase{.text = "0o74", .ok = true, .value = 60, .overflow = false, .suffix = ""},
        IntCase{.text = "0b111100", .ok = true, .value = 60, .overflow = false, .suffix = ""},
        IntCase{.text = "60u8", .ok = true, .value = 60, .overflow = false, .suffix = "u8"},
        IntCase{.text = "60usize", .ok = true, .value = 60, .overflow = false, .suffix = "usize"},
        IntCase{.text = "1_000_000", .ok = true, .value = 1000000, .overflow = false, .suffix = ""},
        IntCase{.text = "1_000u64", .ok = true, .value = 1000, .overflow = false, .suffix = "u64"},
        IntCase{.text = "0x1f32", .ok = true, .value = 0x1f32, .overflow = false, .suffix = ""},
        IntCase{.text = "0xffu8", .ok = true, .value = 255, .overflow = false, .suffix = "u8"},
        IntCase{.text = "0xff_i32", .ok = true, .value = 255, .overflow = false, .suffix = "i32"},
        IntCase{.text = "0b1_0", .ok = true, .value = 2, .overflow = false, .suffix = ""},
        IntCase{.text = "18446744073709551615",
                .ok = true,
                .value = UINT64_MAX,
                .overflow = false,
                .suffix = ""},
        IntCase{.text = "0xffff_ffff_ffff_ffff",
                .ok = true,
                .value = UINT64_MAX,
                .overflow = false,
                .suffix = ""},
        IntCase{
            .text = "18446744073709551616", .ok = true, .value = 0, .overflow = true, .suffix = ""},
        IntCase{.text = "99999999999999999999999u64",
                .ok = true,
                .value = 0,
                .overflow = true,
                .suffix = "u64"},
        IntCase{.text = "0x1_0000_0000_0000_0000",
                .ok = true,
                .value = 0,
                .overflow = true,
                .suffix = ""},
        IntCase{.text = "0b102", .ok = false, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = "0o8", .ok = false, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = "0x", .ok = false, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = "0x_", .ok = false, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = "1.5", .ok = false, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = "1e3", .ok = false, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = "2f32", .ok = false, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = R"("60")", .ok = false, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = "'6'", .ok = false, .value = 0, .overflow = false, .suffix = ""},
        IntCase{.text = "", .ok = false, .value = 0, .overflow = false, .suffix = ""}));

// The suffix is appended directly to the decimal digits, and an empty one leaves the number bare.
TEST(IntLiteralTest, WritesSuffixedLiterals) {
  EXPECT_EQ(int_literal(100, "usize"), "100usize");
  EXPECT_EQ(int_literal(60, "u64"), "60u64");
  EXPECT_EQ(int_literal(0, ""), "0");
  EXPECT_EQ(int_literal(UINT64_MAX, "u64"), "18446744073709551615u64");
  // Reading the maximum back shows that the overflow check does not fire one value too early.
  auto back = int_literal_value(int_literal(UINT64_MAX, "u64"));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->value, UINT64_MAX);
  EXPECT_FALSE(back->overflow);
}

}  // namespace
}  // namespace memoed
