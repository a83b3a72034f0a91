// The order of the generator's checks: the first failing one decides.
#include <gtest/gtest.h>

#include <string>

#include "helpers/fixture.h"
#include "pipeline/expand.h"
#include "tokens/lexer.h"
#include "tokens/literal.h"

namespace memoed {
namespace {

using memoed::testing::lex_spanned;
using memoed::testing::printed;

// Expands one annotated function in full: `attr` is the text between the attribute's parentheses
// and `item` the source below it. Refusals come back in two forms, which the tests keep apart: a
// failed `Result`, or a successful one whose tokens are a `compile_error!` call.
Result<TokenStream> expand_memoed(const std::string& attr, const std::string& item) {
  return memoed::testing::expand_text(MacroKind::kMemoed, attr, item);
}

struct StopCase {
  std::string attr{};
  // The default suits the rows that fail on options alone. Its return type `u32` has no generic
  // argument, which is what makes a bare `result` fail with "no inner type".
  std::string item = "fn f(a: u32) -> u32 { a }";
  std::string message{};  // a prefix when it ends in ": "
};

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, StopsWithTheFirstFailingCheck) {
  const StopCase& c = GetParam();
  auto out = expand_memoed(c.attr, c.item);
  // The streamed `out.value()` is evaluated only when the assertion fails, that is, when `out`
  // does hold a value.
  ASSERT_FALSE(out.ok()) << printed(out.value());
  EXPECT_TRUE(out.error().stop);
  // A message ending in ": " is followed by a detail that the row does not pin down; the size
  // check still demands that some detail is there. Only the end of the string counts, so the colon
  // inside `kMethods` does not turn it into a prefix.
  if (c.message.ends_with(": ")) {
    EXPECT_TRUE(out.error().message.starts_with(c.message)) << out.error().message;
    EXPECT_GT(out.error().message.size(), c.message.size());
  } else {
    EXPECT_EQ(out.error().message, c.message);
  }
}

constexpr char kMethods[] =
    "methods (functions taking 'self') are memoized inside an impl block that carries "
    "`#[memoed_impl]`: add `#[memoed_impl]` to the block";
constexpr char kExclusive[] =
    "cache types (unbound, size and/or time, or type and create) are mutually exclusive";

// The rows that break several rules at once fix the order: receiver, `result` against `option`,
// value type, name of the static, key and convert, store options, then `result_fallback` against
// `sync_writes`. For example, `key = "u32", unbound, size = 2` breaks a key rule and a store rule
// and must report the key. Moving a check in the generator changes the message such a row gets.
// `size = 0` is no error in itself: beside `shards = 0` the message is about the shards.
INSTANTIATE_TEST_SUITE_P(
    Checks, StopTest,
    ::testing::Values(
        // A receiver is found before any option combination is looked at.
        StopCase{.attr = "unbound = true, size = 1",
                 .item = "fn f(&self) -> u32 { 1 }",
                 .message = kMethods},
        StopCase{.attr = "with_memoed_flag, result, option",
                 .item = "fn f(self) -> u32 { 1 }",
                 .message = kMethods},
        StopCase{.attr = "", .item = "fn f(a: u8, mut self) {}", .message = kMethods},
        StopCase{.attr = "result, option",
                 .message = "the result and option attributes are mutually exclusive"},
        StopCase{.attr = "result",
                 .item = "fn f(a: u32) {}",
                 .message = "function must return something for result or option attributes"},
        StopCase{.attr = "option",
                 .item = "fn f(a: u32) -> &Option<u32> { a }",
                 .message = "function return type too complex"},
        StopCase{.attr = "result", .message = "function return type has no inner type"},
        // The value type comes before the name of the static.
        StopCase{.attr = "result, name = \"two words\"",
                 .message = "function return type has no inner type"},
        StopCase{.attr = "name = \"two words\"",
                 .message = "`two words` is not a valid identifier"},
        StopCase{.attr = "name = \"\"", .message = "`` is not a valid identifier"},
        StopCase{.attr = "name = \"r#x\"", .message = "`r#x` is not a valid identifier"},
        // The name comes before the key.
        StopCase{.attr = "name = \"1abc\", key = \"u32\"",
                 .message = "`1abc` is not a valid identifier"},
        StopCase{.attr = "key = \"u32\"", .message = "key requires convert to be set"},
        // The key is made before the store is selected.
        StopCase{.attr = "key = \"u32\", unbound, size = 2",
                 .message = "key requires convert to be set"},
        StopCase{.attr = "convert = \"{ a }\", create = \"{ S::new() }\"",
                 .message = "convert requires key or type to be set"},
        StopCase{.attr = "key = \"Vec<\", convert = \"{ a }\"",
                 .message = "unable to parse cache key type: "},
        StopCase{.attr = "key = \"String\", convert = \"a.to_string()\"",
                 .message = "unable to parse key convert block: "},
        StopCase{.attr = "unbound = true, size = 10", .message = kExclusive},
        StopCase{.attr = "unbound, time = 10", .message = kExclusive},
        StopCase{.attr = "unbound, ty = \"S\"", .message = kExclusive},
        StopCase{.attr = "unbound, create = \"{ S }\"", .message = kExclusive},
        StopCase{.attr = "size = 10, ty = \"S\", create = \"{ S::new() }\"", .message = kExclusive},
        StopCase{.attr = "size = 10, time = 2, create = \"{ S::new() }\"", .message = kExclusive},
        StopCase{.attr = "time = 10, ty = \"S\"", .message = kExclusive},
        StopCase{.attr = "ty = \"S\"", .message = "type requires create to also be set"},
        StopCase{.attr = "create = \"{ S::new() }\"",
                 .message = "create requires type to also be set"},
        StopCase{.attr = "ty = \"Vec<\", create = \"{ S::new() }\"",
                 .message = "unable to parse cache type: "},
        // The type is parsed before the create block.
        StopCase{.attr = "ty = \"Vec<\", create = \"S::new()\"",
                 .message = "unable to parse cache type: "},
        StopCase{.attr = "ty = \"S\", create = \"S::new()\"",
                 .message = "unable to parse cache create block: "},
        // The store is selected before result_fallback meets sync_writes.
        StopCase{.attr = "ty = \"S\", sync_writes, result_fallback",
                 .message = "type requires create to also be set"},
        StopCase{
            .attr = "sync_writes, result_fallback",
            .message = "the result_fallback and sync_writes attributes are mutually exclusive"},
        StopCase{
            .attr = "result = true, sync_writes = true, result_fallback = true",
            .item = "fn f(a: u32) -> Result<u32, ()> { Ok(a) }",
            .message = "the result_fallback and sync_writes attributes are mutually exclusive"},
        StopCase{
            .attr = "result = true, sync_writes = \"per_key\", result_fallback = true",
            .item = "fn f(a: u32) -> Result<u32, ()> { Ok(a) }",
            .message = "the result_fallback and sync_writes attributes are mutually exclusive"},
        StopCase{.attr = "shards = 0", .message = "shards must be at least 1"},
        StopCase{.attr = "size = 0, shards = 0", .message = "shards must be at least 1"},
        StopCase{.attr = "shards = 4, ty = \"S\", create = \"{ S::new() }\"",
                 .message = "shards spreads a built-in store (unbound, size and/or time) over "
                            "parts, not one given by type and create"},
        // The store options are checked against each other first.
        StopCase{.attr = "shards = 4, ty = \"S\"",
                 .message = "type requires create to also be set"},
        StopCase{.attr = "shards = 0, unbound, size = 1", .message = kExclusive}));

// A type the flag refuses is not a failed `Result`: the expansion succeeds with the error as its
// sole output. The attribute also breaks the `result`/`option` and `unbound`/`size` rules, so an
// ok result shows that neither was reached.
TEST(ReturnFlagTest, RefusedTypeIsTheWholeOutput) {
  // The flag check comes before the value type and the store checks.
  auto out = expand_memoed("with_memoed_flag, result, option, unbound, size = 1",
                           "fn f(a: u32) -> u32 { a }");
  ASSERT_TRUE(out.ok()) << out.error().message;
  const TokenStream& t = out.value();
  // One error call is ten tokens: five for the path in front, then `compile_error`, `!`, an
  // opening delimiter, the message literal at 8 and the closing delimiter. The indexes below rest
  // on this size, so it is asserted first.
  ASSERT_EQ(t.size(), 10u) << printed(t);
  EXPECT_TRUE(t[5].is_ident("compile_error"));
  // Decodes the literal's text, so the `\n` compared below is a real line break. The result is
  // tested before it is dereferenced.
  auto message = string_literal_value(t[8].text);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->ends_with("\nFound type: u32.")) << *message;
  // fn(0) f(1) ((2) a(3) :(4) u32(5) )(6) -(7) >(8) u32(9)
  EXPECT_EQ(t[0].span, 9u);
  // A span is the token's index in the item, so 9 is the return type `u32`. The first token and
  // the message both carry it, which places the error on that type.
  EXPECT_EQ(t[8].span, 9u);
}

TEST(ReturnFlagTest, AcceptedTypeExpands) {
  auto out = expand_memoed("with_memoed_flag", "fn f(a: u32) -> memoed::Return<u32> { a }");
  ASSERT_TRUE(out.ok()) << out.error().message;
  // `find` compares text, so the needle goes through `canon` to get the same spacing as the
  // printed output.
  EXPECT_NE(printed(out.value()).find(memoed::testing::canon("r.was_memoed = true")),
            std::string::npos);
}

// `size` is given as a string and then a second time, and the item is no function either. The
// output must hold an error but not the word `struct`: the item is not echoed into it.
TEST(ArgumentErrorsTest, ComeBeforeTheItemIsLookedAt) {
  auto out = expand_memoed("size = \"ten\", size = 20", "struct S;");
  ASSERT_TRUE(out.ok());
  std::string text = printed(out.value());
  EXPECT_NE(text.find("compile_error"), std::string::npos);
  EXPECT_EQ(text.find("struct"), std::string::npos);
}

// Ten tokens is the length of one `compile_error!` call, as taken apart in
// `RefusedTypeIsTheWholeOutput`, which leaves no room for a second error or for the struct itself.
TEST(ItemErrorTest, NonFunctionItemIsOneCompileError) {
  auto out = expand_memoed("", "struct S;");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value().size(), 10u) << printed(out.value());
}

}  // namespace
}  // namespace memoed

namespace memoed {
namespace {

// Where each generated token comes from: user tokens keep their spans, the
// names derived from the function take its name's span, the rest is written
// at the call site.
TEST(SpansTest, UserTokensKeepTheirSpansTemplateTokensAreAtTheCallSite) {
  // fn(0) fib(1) ((2) n(3) :(4) u64(5) )(6) -(7) >(8) u64(9) {(10) n(11) }(12)
  auto out = expand_memoed("", "fn fib(n: u64) -> u64 { n }");
  ASSERT_TRUE(out.ok()) << out.error().message;
  const TokenStream& t = out.value();
  int bodies = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    // These four names stem from `fib`, token 1 of the item, also where the generator adds a
    // suffix or changes the case.
    if (tok.is_ident("FIB") || tok.is_ident("fib_no_cache") || tok.is_ident("fib_prime_cache") ||
        tok.is_ident("fib")) {
      EXPECT_EQ(tok.span, 1u) << tok.text;
    }
    // None of these words occurs in the item above, so a match must come from the template. Giving
    // the function a parameter called `key`, say, would make this check fail on a user token.
    if (tok.is_ident("key") || tok.is_ident("cache") || tok.is_ident("result") ||
        tok.is_ident("memoed")) {
      EXPECT_EQ(tok.span, kCallSite) << tok.text << " at " << i;
    }
    // Token 10 is the body's opening brace in the input, so a brace with that span is the copied
    // body and not one written by the template.
    if (tok.is_open(Delimiter::kBrace) && tok.span == 10u) {
      ++bodies;
      // `tree_end` gives the index just past the matching brace: `{`, `n` and `}` make 3.
      EXPECT_EQ(t.tree_end(i) - i, 3u) << "the body is copied whole";
    }
  }
  // The body appears once, in the inner function.
  EXPECT_EQ(bodies, 1);
}

}  // namespace
}  // namespace memoed
