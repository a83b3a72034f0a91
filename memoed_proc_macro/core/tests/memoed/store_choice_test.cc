/*
 * Checks which Rust store type and creation expression the options select, and which identifier
 * the static gets. A row of the store table lists the options it sets; they are copied into a
 * `MacroArgs`, vetted by `check_store_options`, and the outcome goes with the same options into
 * `store_choice`, along with the key and value types as tokens. The result and the expected source
 * are compared as normalised text, so no Rust is compiled. The second table feeds a hand-built
 * function name token to `static_ident`. The two tables share no state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "helpers/fixture.h"
#include "helpers/helpers.h"
#include "memoed/generator.h"
#include "tokens/lexer.h"

namespace memoed {
namespace {

using memoed::testing::canon;
using memoed::testing::printed;

// The store options of MacroArgs, with defaults, for designated initialisers.
struct StoreOptions {
  bool unbound = false;
  // Optional, so that 0 and absent differ: `size = 0` selects a `SizedCache` of size 0, while a
  // row with neither size nor time gets an `UnboundCache`.
  std::optional<uint64_t> size{};
  std::optional<uint64_t> time{};
  bool time_refresh = false;
  std::optional<std::string> ty{};
  std::optional<std::string> create{};
  std::optional<uint64_t> shards{};

  // Copies field by field onto a default `MacroArgs`. A new option has to be added both above and
  // here; if it is missing here, a row that sets it would run with the default.
  MacroArgs args() const {
    MacroArgs a;
    a.unbound = unbound;
    a.size = size;
    a.time = time;
    a.time_refresh = time_refresh;
    a.ty = ty;
    a.create = create;
    a.shards = shards;
    return a;
  }
};

struct StoreCase {
  StoreOptions args{};
  std::string cache_ty{};
  std::string cache_create{};
};

class StoreSelectionTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreSelectionTest, TypeAndCreation) {
  Result<TokenStream> key_ty = lex("(u64)");
  Result<TokenStream> value_ty = lex("u64");
  ASSERT_TRUE(key_ty.ok() && value_ty.ok());
  const MacroArgs args = GetParam().args.args();
  auto chosen = check_store_options(args);
  ASSERT_TRUE(chosen.ok()) << chosen.error().message;
  auto store = store_choice(args, chosen.value(), key_ty.value(), value_ty.value());
  ASSERT_TRUE(store.ok()) << store.error().message;
  EXPECT_EQ(printed(store.value().cache_ty), canon(GetParam().cache_ty));
  EXPECT_EQ(printed(store.value().cache_create), canon(GetParam().cache_create));
}

// Sizes are written as `usize` and lifespans as `u64`. The plain bool `time_refresh` is spelled
// out as true or false wherever a built-in store has a lifespan. Under `shards`, a size without a
// time switches the type from `SizedCache` to `ClockCache`, and the total is passed undivided:
// 1000 over 64 parts gives `with_size(1000usize, 64usize)`. With size and time both set, the type
// stays `TimedSizedCache`.
INSTANTIATE_TEST_SUITE_P(
    Stores, StoreSelectionTest,
    ::testing::Values(
        StoreCase{.args = {},
                  .cache_ty = "::memoed::UnboundCache<(u64), u64>",
                  .cache_create = "::memoed::UnboundCache::new()"},
        StoreCase{.args = {.unbound = true},
                  .cache_ty = "::memoed::UnboundCache<(u64), u64>",
                  .cache_create = "::memoed::UnboundCache::new()"},
        // time_refresh is ignored by the stores without a lifespan.
        StoreCase{.args = {.unbound = true, .time_refresh = true},
                  .cache_ty = "::memoed::UnboundCache<(u64), u64>",
                  .cache_create = "::memoed::UnboundCache::new()"},
        StoreCase{.args = {.size = 100},
                  .cache_ty = "::memoed::SizedCache<(u64), u64>",
                  .cache_create = "::memoed::SizedCache::with_size(100usize)"},
        StoreCase{.args = {.size = 0, .time_refresh = true},
                  .cache_ty = "::memoed::SizedCache<(u64), u64>",
                  .cache_create = "::memoed::SizedCache::with_size(0usize)"},
        StoreCase{.args = {.time = 60},
                  .cache_ty = "::memoed::TimedCache<(u64), u64>",
                  .cache_create = "::memoed::TimedCache::with_lifespan_and_refresh(60u64, false)"},
        StoreCase{.args = {.time = 18446744073709551615u, .time_refresh = true},
                  .cache_ty = "::memoed::TimedCache<(u64), u64>",
                  .cache_create = "::memoed::TimedCache::with_lifespan_and_refresh("
                                  "18446744073709551615u64, true)"},
        StoreCase{.args = {.size = 100, .time = 60, .time_refresh = true},
                  .cache_ty = "::memoed::TimedSizedCache<(u64), u64>",
                  .cache_create = "::memoed::TimedSizedCache::with_size_and_lifespan_and_refresh("
                                  "100usize, 60u64, true)"},
        StoreCase{.args = {.ty = "memoed::SizedCache<String, u64>",
                           .create = "{ memoed::SizedCache::with_size(5) }"},
                  .cache_ty = "memoed::SizedCache<String, u64>",
                  .cache_create = "{ memoed::SizedCache::with_size(5) }"},
        StoreCase{.args = {.ty = "MyStore", .create = R"({ let s = MyStore::new(); s })"},
                  .cache_ty = "MyStore",
                  .cache_create = "{ let s = MyStore::new(); s }"},
        // Under `shards` the type is the part's, the creation the whole
        // store's, with the number of parts last; a size bound goes to
        // parts that hold it together.
        StoreCase{.args = {.shards = 16},
                  .cache_ty = "::memoed::UnboundCache<(u64), u64>",
                  .cache_create = "::memoed::ShardedCache::new(16usize)"},
        StoreCase{.args = {.unbound = true, .shards = 1},
                  .cache_ty = "::memoed::UnboundCache<(u64), u64>",
                  .cache_create = "::memoed::ShardedCache::new(1usize)"},
        StoreCase{.args = {.size = 1000, .shards = 64},
                  .cache_ty = "::memoed::ClockCache<(u64), u64>",
                  .cache_create = "::memoed::ShardedCache::with_size(1000usize, 64usize)"},
        StoreCase{.args = {.time = 60, .shards = 4},
                  .cache_ty = "::memoed::TimedCache<(u64), u64>",
                  .cache_create =
                      "::memoed::ShardedCache::with_lifespan_and_refresh(60u64, false, 4usize)"},
        StoreCase{.args = {.size = 10, .time = 60, .time_refresh = true, .shards = 2},
                  .cache_ty = "::memoed::TimedSizedCache<(u64), u64>",
                  .cache_create = "::memoed::ShardedCache::with_size_and_lifespan_and_refresh("
                                  "10usize, 60u64, true, 2usize)"}));

struct IdentCase {
  std::optional<std::string> name{};
  std::string fn_name{};
  // Stands for a function written with `r#`; the token's text holds the name without that prefix.
  bool raw = false;
  std::string ident{};
};

class StaticIdentTest : public ::testing::TestWithParam<IdentCase> {};

TEST_P(StaticIdentTest, NameOrUpperCasedFunctionName) {
  Token fn;
  fn.kind = TokenKind::kIdent;
  fn.text = GetParam().fn_name;
  fn.raw = GetParam().raw;
  // An arbitrary position that the result must repeat, also when the identifier comes from `name`:
  // the static then points at the function's name in diagnostics.
  fn.span = 7;
  auto ident = helpers::static_ident(GetParam().name, fn);
  ASSERT_TRUE(ident.ok()) << ident.error().message;
  ASSERT_EQ(ident.value().size(), 1u);
  EXPECT_EQ(ident.value()[0].text, GetParam().ident);
  // `r#match` becomes `MATCH`, which is no Rust keyword, so the raw mark must not be carried over.
  EXPECT_FALSE(ident.value()[0].raw);
  EXPECT_EQ(ident.value()[0].span, 7u);
}

// Upper-casing follows Unicode and can lengthen the name: `straße` has six letters, `STRASSE`
// seven. A given `name` is taken as it stands, so `my_store` keeps its lower case.
INSTANTIATE_TEST_SUITE_P(
    Names, StaticIdentTest,
    ::testing::Values(IdentCase{.fn_name = "fib", .ident = "FIB"},
                      IdentCase{.fn_name = "get_user", .ident = "GET_USER"},
                      IdentCase{.fn_name = "straße", .ident = "STRASSE"},
                      IdentCase{.fn_name = "fib2_x", .ident = "FIB2_X"},
                      IdentCase{.fn_name = "match", .raw = true, .ident = "MATCH"},
                      IdentCase{.name = "my_store", .fn_name = "fib", .ident = "my_store"},
                      IdentCase{.name = "Ünïcode", .fn_name = "fib", .ident = "Ünïcode"}));

}  // namespace
}  // namespace memoed
