// The order of the `#[io_memoed]` generator's checks: the first failing one
// decides, and each message is exact.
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

// Refusals arrive in two ways, and the tests below depend on the difference: a stop makes ok()
// false and carries a message, while other errors are returned as a successful expansion whose
// tokens are a `compile_error` call.
Result<TokenStream> expand_io(const std::string& attr, const std::string& item) {
  return memoed::testing::expand_text(MacroKind::kIoMemoed, attr, item);
}

// The default item passes the receiver and return type checks, so a case about the options needs
// to give just `attr` and `message`.
struct StopCase {
  std::string attr{};
  std::string item = "fn f(a: u32) -> Result<u32, E> { Ok(a) }";
  std::string message{};  // a prefix when it ends in ": "
};

class IOStopTest : public ::testing::TestWithParam<StopCase> {};

// A case may break several rules at once; comparing the single message that comes back is what
// pins down the order of the checks.
TEST_P(IOStopTest, StopsWithTheFirstFailingCheck) {
  const StopCase& c = GetParam();
  auto out = expand_io(c.attr, c.item);
  ASSERT_FALSE(out.ok()) << printed(out.value());
  EXPECT_TRUE(out.error().stop);
  // Messages ending in ": " go on with a parser's own detail, which is not fixed here. The size
  // check still demands that some detail follows. A closure error such as "unable to parse
  // map_error block: expected a closure expression" does not end that way, so it is compared in
  // full.
  if (c.message.ends_with(": ")) {
    EXPECT_TRUE(out.error().message.starts_with(c.message)) << out.error().message;
    EXPECT_GT(out.error().message.size(), c.message.size());
  } else {
    EXPECT_EQ(out.error().message, c.message);
  }
}

// Ends in a comma and a blank so that options can be appended directly. With nothing appended, the
// attribute simply ends in a trailing comma.
constexpr char kMap[] = "map_error = \"|e| E(e)\", ";
// The same text that get_input_names and get_input_types give for a receiver.
constexpr char kMethods[] =
    "methods (functions taking 'self') are memoized inside an impl block that carries "
    "`#[memoed_impl]`: add `#[memoed_impl]` to the block";
// Complete in itself for a return type that is a path but not a `Result` with angle-bracketed
// arguments, such as `u32` or `MyResult`. For a function without a return type, the cases append
// `, found "()"`.
constexpr char kMustReturn[] = "#[io_memoed] functions must return `Result`s";
// For return types that are not a plain path: tuples, references, `impl` types, and even a
// `Result` wrapped in parentheses.
constexpr char kTooComplex[] =
    "function return type too complex, #[io_memoed] functions must return `Result`s";
// The wording of Rust's own panic for unwrapping a `None`. It is expected for `Result<>`, which
// has angle brackets but no first argument to take.
constexpr char kUnwrap[] = "called `Option::unwrap()` on a `None` value";
constexpr char kRedisTime[] = "RedisCache requires a `time` when `create` block is not specified";
// Chosen by the function and not by an option: the same `redis` attribute gives this text on an
// `async fn` and the one above on a plain one.
constexpr char kAsyncRedisTime[] =
    "AsyncRedisCache requires a `time` when `create` block is not specified";
// Used where the store takes a prefix, in the redis arm and the custom arm. A bare `time_refresh`
// or a `cache_prefix_block` next to `create` is enough to cause it.
constexpr char kThreeOptions[] =
    "cannot specify `time`, `time_refresh`, or `cache_prefix` when passing `create block";
// The disk arm's variant, which does not mention `cache_prefix`. Writing `time_refresh = false`
// also counts as giving the option, because its presence matters and not its value.
constexpr char kTwoOptions[] = "cannot specify `time` or `time_refresh` when passing `create block";
constexpr char kNoTy[] = "#[io_memoed] cache `ty` must be specified";
constexpr char kNoCreate[] = "#[io_memoed] cache `create` block must be specified";

// Supplies a valid closure, so that neither a missing `map_error`, reported before the item is
// looked at, nor a malformed one, checked last, can take the place of the error under test.
std::string with_map(const std::string& rest) { return kMap + rest; }

// Many cases break a later rule on purpose. `fn f(&self) {}` also lacks a return type, yet the
// receiver message wins; `disk, time = 1, create = "{ S }", lease = 0` breaks both the create rule
// and the lease rule, and the create message wins. When a check is moved, these cases are the ones
// that change. Giving both `redis` and `disk` selects the custom arm, hence the demand for `ty`.
INSTANTIATE_TEST_SUITE_P(
    Checks, IOStopTest,
    ::testing::Values(
        // A receiver comes before the return type and every option.
        StopCase{.attr = with_map("redis, disk, with_memoed_flag"),
                 .item = "fn f(&self) {}",
                 .message = kMethods},
        StopCase{.attr = with_map("redis"),
                 .item = "fn f(a: u8, mut self) -> Result<u8, E> { Ok(a) }",
                 .message = kMethods},
        // Return type, in the order of the rules.
        StopCase{.attr = with_map("redis, time = 1"),
                 .item = "fn f(a: u32) {}",
                 .message = std::string(kMustReturn) + ", found \"()\""},
        StopCase{.attr = with_map("redis, time = 1"),
                 .item = "async fn f() {}",
                 .message = std::string(kMustReturn) + ", found \"()\""},
        StopCase{.attr = with_map("redis, time = 1"),
                 .item = "fn f(a: u32) -> (u32, u32) { (a, a) }",
                 .message = kTooComplex},
        StopCase{.attr = with_map(""),
                 .item = "fn f(a: u32) -> &'static Result<u32, E> { todo!() }",
                 .message = kTooComplex},
        StopCase{.attr = with_map(""),
                 .item = "fn f(a: u32) -> impl Into<Result<u32, E>> { todo!() }",
                 .message = kTooComplex},
        StopCase{.attr = with_map(""),
                 .item = "fn f(a: u32) -> (Result<u32, E>) { Ok(a) }",
                 .message = kTooComplex},
        StopCase{.attr = with_map(""),
                 .item = "fn f(a: u32) -> MyResult { Ok(a) }",
                 .message = kMustReturn},
        StopCase{.attr = with_map(""), .item = "fn f(a: u32) -> u32 { a }", .message = kMustReturn},
        // Parenthesized arguments are not angle-bracketed ones.
        StopCase{.attr = with_map(""),
                 .item = "fn f(a: u32) -> FnOnce(u32) -> u32 { a }",
                 .message = kMustReturn},
        StopCase{
            .attr = with_map(""), .item = "fn f(a: u32) -> Result<> { Ok(a) }", .message = kUnwrap},
        // The wrapped rule: a first argument that is no type.
        StopCase{.attr = with_map("with_memoed_flag"),
                 .item = "fn f(a: u32) -> Result<'a, memoed::Return<u32>> { Ok(a) }",
                 .message = "#[io_memoed] unable to determine cache value type, found "
                            "\"Result<'a,memoed::Return<u32>>\""},
        // A wrapper without arguments has no value type to give.
        StopCase{.attr = with_map("with_memoed_flag"),
                 .item = "fn f(a: u32) -> Result<Return<>, E> { Ok(a) }",
                 .message = "#[io_memoed] unable to determine cache value type, found "
                            "\"Result<Return<>,E>\""},
        // The name of the static, after the value type and before the key.
        StopCase{.attr = with_map("name = \"two words\", key = \"u32\""),
                 .message = "`two words` is not a valid identifier"},
        StopCase{.attr = with_map("name = \"x\", key = \"u32\""),
                 .message = "key requires convert to be set"},
        StopCase{.attr = with_map("convert = \"{ a }\", redis"),
                 .message = "convert requires key or type to be set"},
        StopCase{.attr = with_map("key = \"Vec<\", convert = \"{ a }\""),
                 .message = "unable to parse cache key type: "},
        StopCase{.attr = with_map("key = \"u32\", convert = \"a\", redis"),
                 .message = "unable to parse key convert block: "},
        // Redis arm: the type, then `time` or `create`.
        StopCase{.attr = with_map("redis, ty = \"Vec<\""),
                 .message = "unable to parse cache type: "},
        StopCase{.attr = with_map("redis"), .message = kRedisTime},
        StopCase{.attr = with_map("redis, cache_prefix_block = \"{\""), .message = kRedisTime},
        StopCase{.attr = with_map("redis"),
                 .item = "async fn f(a: u32) -> Result<u32, E> { Ok(a) }",
                 .message = kAsyncRedisTime},
        StopCase{.attr = with_map("redis, time = 1, cache_prefix_block = \"\\\"p\\\"\""),
                 .message = "unable to parse cache_prefix_block: "},
        StopCase{.attr = with_map("redis, time = 1, create = \"{ S::new() }\""),
                 .message = kThreeOptions},
        StopCase{.attr = with_map("redis, time_refresh, create = \"{ S::new() }\""),
                 .message = kThreeOptions},
        StopCase{.attr = with_map("redis, cache_prefix_block = \"{ 1 }\", create = \"{ S }\""),
                 .message = kThreeOptions},
        StopCase{.attr = with_map("redis, create = \"S::new()\""),
                 .message = "unable to parse cache create block: "},
        // Disk arm: the type, then `connection_config` even when `create`
        // makes it unused, then the create checks.
        StopCase{.attr = with_map("disk, ty = \"Vec<\", connection_config = \"(\""),
                 .message = "unable to parse cache type: "},
        StopCase{
            .attr = with_map("disk, connection_config = \"a b\", time = 1, create = \"{ S }\""),
            .message = "unable to parse connection_config block: "},
        StopCase{.attr = with_map("disk, time = 1, create = \"{ S }\""), .message = kTwoOptions},
        StopCase{.attr = with_map("disk, time_refresh = false, create = \"{ S }\""),
                 .message = kTwoOptions},
        StopCase{.attr = with_map("disk, create = \"S\""),
                 .message = "unable to parse cache create block: "},
        // The write mode, after the store's checks: only "per_key", and a
        // lease of at least a second only with it.
        StopCase{.attr = with_map("redis, time = 1, sync_writes"),
                 .message = "#[io_memoed] takes sync_writes = \"per_key\" only: a lock over the "
                            "whole store would not hold in the other processes that share it"},
        StopCase{.attr = with_map("disk, lease = 5"),
                 .message = "lease sets how long a key's lease outlives its holder under "
                            "sync_writes = \"per_key\", which is not given"},
        StopCase{.attr = with_map("disk, sync_writes = false, lease = 5"),
                 .message = "lease sets how long a key's lease outlives its holder under "
                            "sync_writes = \"per_key\", which is not given"},
        StopCase{.attr = with_map("disk, sync_writes = \"per_key\", lease = 0"),
                 .message = "lease must be at least 1 (seconds)"},
        StopCase{.attr = with_map("disk, time = 1, create = \"{ S }\", lease = 0"),
                 .message = kTwoOptions},
        // Custom arm, with neither or both of the flags.
        StopCase{.attr = with_map("create = \"{ S }\""), .message = kNoTy},
        StopCase{.attr = with_map("redis, disk, time = 1"), .message = kNoTy},
        StopCase{.attr = with_map("ty = \"Vec<\""), .message = "unable to parse cache type: "},
        StopCase{.attr = with_map("ty = \"S\", time = 1"), .message = kNoCreate},
        StopCase{.attr = with_map("redis, disk, ty = \"S\", time = 1, create = \"{ S }\""),
                 .message = kThreeOptions},
        StopCase{.attr = with_map("ty = \"S\", cache_prefix_block = \"{ 1 }\", create = \"{ S }\""),
                 .message = kThreeOptions},
        StopCase{.attr = with_map("ty = \"S\", create = \"S::new()\""),
                 .message = "unable to parse cache create block: "},
        // `map_error` is parsed last, and must be a closure.
        StopCase{.attr = "map_error = \"MyError::from\", redis",
                 .item = "fn f(a: u32) -> Result<u32, E> { Ok(a) }",
                 .message = kRedisTime},
        StopCase{.attr = "map_error = \"MyError::from\", redis, time = 1",
                 .message = "unable to parse map_error block: expected a closure expression"},
        StopCase{.attr = "map_error = \"(|e| e)\", disk",
                 .message = "unable to parse map_error block: expected a closure expression"},
        StopCase{.attr = "map_error = \"|e| e,\", disk",
                 .message = "unable to parse map_error block: "},
        StopCase{.attr = "map_error = \"\", disk", .message = "unable to parse map_error block: "},
        StopCase{.attr = "map_error = \"|| -> u8 { 1 } + 2\", disk",
                 .message = "unable to parse map_error block: expected a closure expression"}));

// Every closure form is accepted as written and used in each store call.
TEST(IOMapErrorTest, ClosureFormsAreAccepted) {
  // Covers a `move`, a typed argument with a return type, a wildcard, a `for<'a>` binder and a
  // body holding a comma inside braces. None of them ends in a comma of its own, which the cases
  // above show to be refused.
  for (const char* closure :
       {"|e| E(e)", "move |e| E(e)", "|e: StoreError| -> E { E::from(e) }", "|_| E::Down",
        "for<'a> |e: &'a str| E::from(e)", "|e| match e { _ => E::Down }"}) {
    // The raw string literal lets a closure be written into the attribute without escaping.
    // `redis, time = 1` meets the store's checks, so nothing but the closure can make the
    // expansion fail.
    auto out = expand_io(std::string("map_error = r#\"") + closure + "\"#, redis, time = 1",
                         "fn f(a: u32) -> Result<u32, E> { Ok(a) }");
    ASSERT_TRUE(out.ok()) << closure << ": " << out.error().message;
    const std::string text = printed(out.value());
    // The leading comma and the closing parenthesis tie the match to a closure that is the last
    // argument of a call. Going through canon gives it the same token spacing as the printed
    // expansion.
    const std::string mapped = ", " + memoed::testing::canon(closure) + " )";
    size_t uses = 0;
    // Searching on from one character past the last hit counts each place once and ends when find
    // returns npos.
    for (size_t at = text.find(mapped); at != std::string::npos; at = text.find(mapped, at + 1)) {
      ++uses;
    }
    // The lookup and the write of the memoized function, the priming write:
    // each `map_store_error(call, closure)`.
    EXPECT_EQ(uses, 3u) << closure << "\n" << text;
  }
}

// Neither `no closure` as `map_error` nor `redis` without `time` would pass its own check. That
// tokens come back instead of a stop shows that the flag check ended the expansion before either
// was reached.
TEST(IOReturnFlagTest, RefusedTypeIsTheWholeOutputAtTheReturnType) {
  // The flag check comes before the value type and every store check.
  auto out = expand_io("map_error = \"no closure\", with_memoed_flag, redis",
                       "fn f(a: u32) -> Result<u32, MyError> { Ok(a) }");
  ASSERT_TRUE(out.ok()) << out.error().message;
  const TokenStream& t = out.value();
  // Asserted first because fixed positions are read below: the macro's name at 5 and its message
  // at 8, with 9 as the last index. An exact count also shows that nothing else, such as the item
  // itself, is emitted beside the error.
  ASSERT_EQ(t.size(), 10u) << printed(t);
  EXPECT_TRUE(t[5].is_ident("compile_error"));
  // The token holds the literal as source text, quotes and escapes included, so it is decoded
  // before the comparison. The result can be empty and is asserted before it is dereferenced.
  auto message = string_literal_value(t[8].text);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message,
            "\nWhen specifying `with_memoed_flag = true`, the return type must be wrapped in "
            "`memoed::Return<T>`. \n"
            "The following return types are supported: \n"
            "|    `Result<memoed::Return<T>, E>`\n"
            "Found type: Result<u32,MyError>.");
  // fn(0) f(1) ((2) a(3) :(4) u32(5) )(6) -(7) >(8) Result(9) <(10) ... >(14)
  EXPECT_EQ(t[0].span, 9u);
  // The front of the call takes the span of the type's first token, `Result` at 9, and the token
  // at 7 that of its last, the `>` at 14. Together they mark the whole type and not just its first
  // word.
  EXPECT_EQ(t[7].span, 14u);
}

// With the flag, a missing return type is reported as tokens by the flag check. Without it, the
// same kind of item stops with the "must return" message and `found "()"`.
TEST(IOReturnFlagTest, NoReturnTypeIsReportedAtTheCallSite) {
  auto out = expand_io("map_error = \"|e| e\", with_memoed_flag", "fn f() {}");
  ASSERT_TRUE(out.ok()) << out.error().message;
  const TokenStream& t = out.value();
  ASSERT_EQ(t.size(), 10u) << printed(t);
  EXPECT_TRUE(string_literal_value(t[8].text)->ends_with("\nFound type: ()."));
  // With no type in the item there is no token to point at, so the error takes the macro's own
  // position.
  EXPECT_EQ(t[0].span, kCallSite);
}

// The wrapper is accepted both bare and under its `memoed::` path, so an imported `Return` works
// as well.
TEST(IOReturnFlagTest, AnyReturnInThePathTextPasses) {
  for (const char* item : {"fn f(a: u32) -> Result<Return<u32>, E> { todo!() }",
                           "fn f(a: u32) -> Result<memoed::Return<u32>, E> { todo!() }"}) {
    auto out = expand_io("map_error = \"|e| e\", with_memoed_flag, disk", item);
    ASSERT_TRUE(out.ok()) << out.error().message;
    // A successful expansion alone would not show that the flag had an effect. Finding the
    // assignment shows that the code marking a result as memoized was really generated.
    EXPECT_NE(printed(out.value()).find(memoed::testing::canon("r.was_memoed = true")),
              std::string::npos)
        << item;
  }
}

// Both inputs are wrong: `map_error` is missing and the item is a struct. Only the argument error
// may appear, and the absence of `struct` in the output shows that the item is not echoed along
// with it.
TEST(IOArgumentErrorsTest, ComeBeforeTheItemIsLookedAt) {
  auto out = expand_io("disk", "struct S;");
  ASSERT_TRUE(out.ok());
  std::string text = printed(out.value());
  EXPECT_NE(text.find("Missing field `map_error`"), std::string::npos) << text;
  EXPECT_EQ(text.find("struct"), std::string::npos);
}

// The attribute is valid this time, so the item is what fails. Ten tokens are the length of a
// single `compile_error` call, as in the flag tests; this too is a successful expansion and not a
// stop.
TEST(IOItemErrorTest, NonFunctionItemIsOneCompileError) {
  auto out = expand_io("map_error = \"|e| e\"", "struct S;");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value().size(), 10u) << printed(out.value());
}

// Where each generated token comes from: user tokens keep their spans, the
// names derived from the function take its name's span, the rest is written
// at the call site.
TEST(IOSpansTest, UserTokensKeepTheirSpansTemplateTokensAreAtTheCallSite) {
  // fn(0) load(1) ((2) n(3) :(4) u64(5) )(6) -(7) >(8) Result(9) <(10) u64(11)
  // ,(12) E(13) >(14) {(15) Ok(16) ((17) n(18) )(19) }(20)
  auto out =
      expand_io("map_error = \"|e| E(e)\", disk", "fn load(n: u64) -> Result<u64, E> { Ok(n) }");
  ASSERT_TRUE(out.ok()) << out.error().message;
  const TokenStream& t = out.value();
  int bodies = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    // Three names come from `load`: the function itself, the static in upper case and the priming
    // function. Errors about any of them then point at the name the user wrote, token 1.
    if (tok.is_ident("LOAD") || tok.is_ident("load_prime_cache") || tok.is_ident("load")) {
      EXPECT_EQ(tok.span, 1u) << tok.text;
    }
    // These names belong to the template, apart from `e`, which the closure uses too; its text
    // comes from a string in the attribute and so has no index in the item. The item under test
    // must not use any of these names: a parameter called `key` would carry its own span and fail
    // here.
    if (tok.is_ident("key") || tok.is_ident("cache") || tok.is_ident("result") ||
        tok.is_ident("inner") || tok.is_ident("e")) {
      EXPECT_EQ(tok.span, kCallSite) << tok.text << " at " << i;
    }
    // The span tells the user's body from the braces of the template, since 15 is the index of the
    // body's opening brace in the item.
    if (tok.is_open(Delimiter::kBrace) && tok.span == 15u) {
      ++bodies;
      // Tokens 15 to 20, `{ Ok ( n ) }`, make six. tree_end is one past the closing brace, so the
      // difference counts both braces.
      EXPECT_EQ(t.tree_end(i) - i, 6u) << "the body is copied whole";
    }
  }
  // The body appears in the memoized and in the priming function.
  EXPECT_EQ(bodies, 2);
}

}  // namespace
}  // namespace memoed
