/*
 * Checks the Unicode helpers: upper-casing, the identifier test, the start and continue classes of
 * code points, and UTF-8 decoding and encoding. Each helper has a table of inputs and expected
 * results, and the tests share no state. Malformed input is covered for several of them, and they
 * answer it differently: upper-casing keeps the bytes, the identifier test says no, and decoding
 * gives no value.
 */
#include "tokens/unicode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace memoed {
namespace {

struct UpperCase {
  const char* input;
  // May differ in length from the input, since one character can map to several.
  const char* upper;
};

class ToUpperTest : public ::testing::TestWithParam<UpperCase> {};

TEST_P(ToUpperTest, MapsFully) {
  EXPECT_EQ(to_upper(GetParam().input), GetParam().upper) << GetParam().input;
}

// The mapping is the full one, not one character to one: `straße` becomes `STRASSE`, and `ΐ`
// becomes three code points, written as escapes because the sequence can look the same as a
// composed form. Both `i` and `ı` give `I`, so the result cannot be mapped back. Characters
// without case, such as digits, `€` and `名前`, stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToUpperTest,
    ::testing::Values(
        UpperCase{.input = "fib", .upper = "FIB"},
        UpperCase{.input = "my_fn_2", .upper = "MY_FN_2"},
        UpperCase{.input = "straße", .upper = "STRASSE"}, UpperCase{.input = "ǅ", .upper = "Ǆ"},
        UpperCase{.input = "ǆ", .upper = "Ǆ"}, UpperCase{.input = "ﬁx", .upper = "FIX"},
        UpperCase{.input = "ŉ", .upper = "ʼN"},
        UpperCase{.input = "ΐ", .upper = "\u0399\u0308\u0301"},
        UpperCase{.input = "ﬃ", .upper = "FFI"}, UpperCase{.input = "éàü", .upper = "ÉÀÜ"},
        UpperCase{.input = "σς", .upper = "ΣΣ"}, UpperCase{.input = "ǰ", .upper = "J̌"},
        UpperCase{.input = "ⓐ", .upper = "Ⓐ"}, UpperCase{.input = "𐐨", .upper = "𐐀"},
        UpperCase{.input = "ÿ", .upper = "Ÿ"}, UpperCase{.input = "i", .upper = "I"},
        UpperCase{.input = "ı", .upper = "I"}, UpperCase{.input = "ALREADY", .upper = "ALREADY"},
        UpperCase{.input = "名前_1 €", .upper = "名前_1 €"}, UpperCase{.input = "", .upper = ""}));

TEST(ToUpperTest, KeepsBytesThatAreNotUtf8) {
  // The literals are split after `\xff` because a hex escape takes in every hex digit that
  // follows, and `b` is one. The bad byte stays, and the letters on both sides of it are still
  // mapped.
  EXPECT_EQ(to_upper("a\xff"
                     "b"),
            "A\xff"
            "B");
  // A lead byte that expects a second byte, at the very end of the text, is kept too.
  EXPECT_EQ(to_upper("\xc3"), "\xc3");
}

struct IdentCase {
  const char* text;
  bool ok;
};

class IdentifierTextTest : public ::testing::TestWithParam<IdentCase> {};

TEST_P(IdentifierTextTest, Checks) {
  EXPECT_EQ(is_identifier_text(GetParam().text), GetParam().ok) << GetParam().text;
}

// A lone `_` is refused while `__` and `_a` pass. Keywords pass, since only the characters count,
// but `r#type` fails on its `#`. Digits and combining marks may follow but not lead: `a1` passes
// and `1a` does not. Empty text and text that is not UTF-8 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifierTextTest,
    ::testing::Values(
        IdentCase{.text = "a", .ok = true}, IdentCase{.text = "a1", .ok = true},
        IdentCase{.text = "_a", .ok = true}, IdentCase{.text = "__", .ok = true},
        IdentCase{.text = "FIB", .ok = true}, IdentCase{.text = "é", .ok = true},
        IdentCase{.text = "STRASSE", .ok = true}, IdentCase{.text = "名前", .ok = true},
        IdentCase{.text = "a\u0301", .ok = true},  // combining mark continues
        IdentCase{.text = "type", .ok = true}, IdentCase{.text = "_", .ok = false},
        IdentCase{.text = "", .ok = false}, IdentCase{.text = "1a", .ok = false},
        IdentCase{.text = "two words", .ok = false}, IdentCase{.text = "a-b", .ok = false},
        IdentCase{.text = "a::b", .ok = false}, IdentCase{.text = "r#type", .ok = false},
        IdentCase{.text = "\u0301a", .ok = false}, IdentCase{.text = "€", .ok = false},
        IdentCase{.text = "😀", .ok = false}, IdentCase{.text = "a\xff", .ok = false}));

struct XidCase {
  char32_t c;
  bool start;
  bool cont;
};

class XidTest : public ::testing::TestWithParam<XidCase> {};

TEST_P(XidTest, Classifies) {
  // Cast to a number for the failure message, because C++20 streams have no usable output operator
  // for `char32_t`.
  EXPECT_EQ(is_xid_start(GetParam().c), GetParam().start) << static_cast<uint32_t>(GetParam().c);
  EXPECT_EQ(is_xid_continue(GetParam().c), GetParam().cont) << static_cast<uint32_t>(GetParam().c);
}

// `_` may continue but not start, so an identifier check that accepts `_a` must allow a leading
// underscore on its own account. The last two rows are the highest code point and the first value
// beyond the range, which must get a plain no.
INSTANTIATE_TEST_SUITE_P(
    Cases, XidTest,
    ::testing::Values(XidCase{.c = U'a', .start = true, .cont = true},
                      XidCase{.c = U'Z', .start = true, .cont = true},
                      XidCase{.c = U'0', .start = false, .cont = true},
                      XidCase{.c = U'_', .start = false, .cont = true},
                      XidCase{.c = U'-', .start = false, .cont = false},
                      XidCase{.c = U' ', .start = false, .cont = false},
                      XidCase{.c = 0xAA, .start = true, .cont = true},    // ª, first non-ASCII
                      XidCase{.c = 0xB7, .start = false, .cont = true},   // middle dot
                      XidCase{.c = 0x301, .start = false, .cont = true},  // combining acute
                      XidCase{.c = 0x4E00, .start = true, .cont = true},
                      XidCase{.c = 0x20AC, .start = false, .cont = false},  // €
                      XidCase{.c = 0x1F600, .start = false, .cont = false},
                      XidCase{.c = 0x10400, .start = true, .cont = true},
                      XidCase{.c = 0xE0100, .start = false, .cont = true},  // variation selector
                      XidCase{.c = 0x10FFFF, .start = false, .cont = false},
                      XidCase{.c = 0x110000, .start = false, .cont = false}));

struct DecodeCase {
  const char* bytes;
  // No value means malformed bytes. Empty input is valid and decodes to an empty string, which is
  // a different result.
  std::optional<std::u32string> decoded;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, Decodes) { EXPECT_EQ(decode_utf8(GetParam().bytes), GetParam().decoded); }

// One bad sequence rejects the whole text, even after a good start as in `a\xe2\x82`, where a
// three-byte sequence lacks its last byte. `\xf4\x90\x80\x80` would decode to 0x110000, one past
// the last code point, and `\x80` is a continuation byte with no lead byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(DecodeCase{.bytes = "abc", .decoded = U"abc"},
                      DecodeCase{.bytes = "", .decoded = U""},
                      DecodeCase{.bytes = "é€😀", .decoded = U"é€😀"},
                      DecodeCase{.bytes = "\xff", .decoded = std::nullopt},
                      DecodeCase{.bytes = "\xc3", .decoded = std::nullopt},          // truncated
                      DecodeCase{.bytes = "\xc0\xaf", .decoded = std::nullopt},      // overlong
                      DecodeCase{.bytes = "\xed\xa0\x80", .decoded = std::nullopt},  // surrogate
                      DecodeCase{.bytes = "\xf4\x90\x80\x80", .decoded = std::nullopt},
                      DecodeCase{.bytes = "\x80", .decoded = std::nullopt},
                      DecodeCase{.bytes = "a\xe2\x82", .decoded = std::nullopt}));

TEST(EncodeTest, RoundTrips) {
  // Covers each encoded length: the code points take 1, 2, 3, 4 and 4 bytes, and the last one is
  // the highest there is.
  std::u32string text = U"a\u00e9\u20ac\U0001F600\U0010FFFF";
  auto back = decode_utf8(encode_utf8(text));
  // Must stop the test on failure, since reading an empty optional below would be undefined.
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, text);
}

}  // namespace
}  // namespace memoed
