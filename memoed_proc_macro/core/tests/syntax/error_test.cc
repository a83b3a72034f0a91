/*
 * Checks how the parser fails: each row of bad source text must give the right message, pointing
 * at the right token. The text is lexed into a token stream, run() hands it to the parser the row
 * names and reduces the outcome to one Diagnostic, and the test compares that with the row. Input
 * that parses after all comes back as a marker message, so it fails the comparison just as a wrong
 * message does. A new failure needs only a new row, unless it goes through a parser that Entry
 * does not list yet.
 */
#include <string>

#include "syntax_test_util.h"

namespace memoed::syntax {
namespace {

using testing::lex_indexed;
using testing::token_text;

// A new enumerator needs its own case in run(); without one, control leaves the switch and the row
// is compared with an empty Diagnostic.
enum class Entry { kFnItem, kType, kExpr, kPattern, kBlock };

struct ErrorCase {
  Entry entry;
  const char* input;
  const char* message;
  // Where the input runs out, this is the last token before the gap, or the closing delimiter of
  // the group that ended: `f` for `fn f`, but `)` for `fn f(a) {}`. Empty input has no token to
  // name, and its rows expect `<call site>`.
  const char* at;  // text of the token the diagnostic points at
};

// The parsers return results holding different value types, so each case unpacks its own and only
// the Diagnostic leaves the switch. Success turns into the message `<accepted>`, which no row
// expects, so the caller needs no separate check for it. error() is read only once ok() is known
// to be false.
Diagnostic run(Entry entry, const TokenStream& s) {
  switch (entry) {
    case Entry::kFnItem: {
      auto r = parse_fn_item(s);
      return r.ok() ? Diagnostic{"<accepted>"} : r.error();
    }
    case Entry::kType: {
      auto r = parse_type(s, whole(s));
      return r.ok() ? Diagnostic{"<accepted>"} : r.error();
    }
    case Entry::kExpr: {
      auto r = parse_expr(s, whole(s));
      return r.ok() ? Diagnostic{"<accepted>"} : r.error();
    }
    case Entry::kPattern: {
      auto r = parse_pattern(s, whole(s));
      return r.ok() ? Diagnostic{"<accepted>"} : r.error();
    }
    case Entry::kBlock: {
      auto r = parse_block(s, whole(s));
      return r.ok() ? Diagnostic{"<accepted>"} : r.error();
    }
  }
  return Diagnostic{};
}

class ParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, MessageAndPosition) {
  const ErrorCase& c = GetParam();
  TokenStream s = lex_indexed(c.input);
  Diagnostic d = run(c.entry, s);
  EXPECT_EQ(d.message, c.message) << c.input;
  EXPECT_EQ(token_text(s, d.start), c.at) << c.input;
  // The diagnostic has to cover a single token, not a stretch from the start of the construct to
  // the failure.
  EXPECT_EQ(d.start, d.end) << c.input;
  EXPECT_FALSE(d.stop);
}

// Parentheses, brackets and braces form groups with an end of their own; angle brackets do not,
// and the messages differ for it. In `fn f(a) {}` the parameter runs out inside its group, which
// gives `unexpected end of input` at `)`. In `fn f<T() {}` the generics list just meets another
// token, which gives "expected `,` or `>`" at `(`.
INSTANTIATE_TEST_SUITE_P(
    Failures, ParseErrorTest,
    ::testing::Values(
        ErrorCase{Entry::kFnItem, "struct S;", "expected `fn`", "struct"},
        // Only `[const]` is a bound modifier in brackets.
        ErrorCase{Entry::kFnItem, "fn f<T: [mut] Tr>() {}", "expected `,` or `>`", "["},
        ErrorCase{Entry::kFnItem, "fn f<T: [const Tr]>() {}", "expected `,` or `>`", "["},
        ErrorCase{Entry::kFnItem, "impl S { fn f() {} }", "expected `fn`", "impl"},
        ErrorCase{Entry::kFnItem, "pub struct S { a: u8 }", "expected `fn`", "struct"},
        ErrorCase{Entry::kFnItem, "fn f();", "expected `{`", ";"},
        ErrorCase{Entry::kFnItem, "fn f() {} x", "unexpected token after the function item", "x"},
        ErrorCase{Entry::kFnItem, "fn f() {} {}", "unexpected token after the function item", "{"},
        ErrorCase{Entry::kFnItem, "#![allow(x)] fn f() {}",
                  "an inner attribute is not permitted in this context", "#"},
        ErrorCase{Entry::kFnItem, "fn f", "unexpected end of input, expected `(`", "f"},
        ErrorCase{Entry::kFnItem, "", "unexpected end of input, expected `fn`", "<call site>"},
        ErrorCase{Entry::kFnItem, "fn () {}", "expected identifier", "("},
        ErrorCase{Entry::kFnItem, "fn f(a) {}", "unexpected end of input, expected `:`", ")"},
        ErrorCase{Entry::kFnItem, "fn f(a: ) {}", "unexpected end of input, expected type", ")"},
        ErrorCase{Entry::kFnItem, "fn f(a: u8 b: u8) {}", "expected `,` or `)`", "b"},
        ErrorCase{Entry::kFnItem, "fn f() -> {}", "expected type", "{"},
        ErrorCase{Entry::kFnItem, "fn f<T() {}", "expected `,` or `>`", "("},
        ErrorCase{Entry::kFnItem, "fn f(..., a: u8) {}",
                  "expected `)` after the variadic parameter", "a"},
        ErrorCase{Entry::kFnItem, "fn f() where T {}", "expected `:`", "{"},
        ErrorCase{Entry::kFnItem, "pub(crate) const", "unexpected end of input, expected `fn`",
                  "const"},
        ErrorCase{Entry::kType, "Vec<", "unexpected end of input, expected type", "<"},
        ErrorCase{Entry::kType, "u8 u8", "unexpected token after the type", "u8"},
        ErrorCase{Entry::kType, "&'a", "unexpected end of input, expected type", "a"},
        ErrorCase{Entry::kType, "[u8; ]", "unexpected end of input, expected expression", "]"},
        ErrorCase{Entry::kType, "*u8", "expected `const` or `mut`", "u8"},
        ErrorCase{Entry::kType, "(u8 u8)", "expected `,` or `)`", "u8"},
        ErrorCase{Entry::kType, "", "unexpected end of input, expected type", "<call site>"},
        ErrorCase{Entry::kType, "Vec<u8", "unexpected end of input, expected `,` or `>`", "u8"},
        ErrorCase{Entry::kExpr, "1 +", "unexpected end of input, expected expression", "+"},
        ErrorCase{Entry::kExpr, "f(,)", "expected expression", ","},
        ErrorCase{Entry::kExpr, "a b", "unexpected token after the expression", "b"},
        ErrorCase{Entry::kExpr, "if a { } else b", "expected `{` or `if`", "b"},
        ErrorCase{Entry::kExpr, "match x { a b }", "expected `=>`", "b"},
        ErrorCase{Entry::kExpr, "match x { a => b c => d }", "expected `,`", "c"},
        ErrorCase{Entry::kExpr, "x.collect::<u8>", "unexpected end of input, expected `(`", ">"},
        ErrorCase{Entry::kExpr, "|a b", "expected `|`", "b"},
        ErrorCase{Entry::kPattern, "a @", "unexpected end of input, expected pattern", "@"},
        ErrorCase{Entry::kPattern, "a b", "unexpected token after the pattern", "b"},
        ErrorCase{Entry::kPattern, "S { 1 }", "expected field pattern", "1"},
        ErrorCase{Entry::kBlock, "{ let x = 1 }", "unexpected end of input, expected `;`", "}"},
        ErrorCase{Entry::kBlock, "{ a b }", "expected `;`", "b"},
        ErrorCase{Entry::kBlock, "x", "expected `{`", "x"},
        ErrorCase{Entry::kBlock, "{} {}", "unexpected token after the block", "{"},
        ErrorCase{Entry::kBlock, "{ let x = y else z; }", "expected `{`", "z"}));

}  // namespace
}  // namespace memoed::syntax
