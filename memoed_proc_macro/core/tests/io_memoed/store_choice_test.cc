// The store type and creation expression of each store arm, and the stored
// value type of each return type.
#include <gtest/gtest.h>

#include <string>

#include "helpers/fixture.h"
#include "helpers/helpers.h"
#include "helpers/signature.h"
#include "io_memoed/generator.h"
#include "tokens/lexer.h"

namespace memoed {
namespace {

using memoed::testing::canon;
using memoed::testing::parse_fn;
using memoed::testing::printed;

// One row of the tables below: the macro's options and the async flag go in, and the two strings
// are the Rust source expected back. The rows use designated initialisers, which must follow the
// declaration order here, so moving a field breaks them.
struct ArmCase {
  IOMacroArgs args{};
  bool is_async = false;
  std::string cache_ty{};
  std::string cache_create{};
};

class IOStoreArmTest : public ::testing::TestWithParam<ArmCase> {};

// Works in two steps: `check_store_options` judges the options, and what it returns goes into
// `store_choice` with the same options to give the two token streams. A row has to pass the check
// before its type and creation are compared.
TEST_P(IOStoreArmTest, TypeAndCreation) {
  const ArmCase& c = GetParam();
  // These inputs are the same for each row, so the tables can spell them out: a default type ends
  // in `<(u32), String>`, the Redis prefix ends in `GET_USER`, and the disk chain starts from
  // `new("GET_USER")`. Changing one here means changing the expected strings too.
  Result<TokenStream> ident = lex("GET_USER");
  Result<TokenStream> key_ty = lex("(u32)");
  Result<TokenStream> value_ty = lex("String");
  // An ASSERT leaves the test body on failure, which keeps the `value()` calls below from running
  // on a failed lex.
  ASSERT_TRUE(ident.ok() && key_ty.ok() && value_ty.ok());
  auto chosen = check_store_options(c.args, c.is_async, ident.value());
  ASSERT_TRUE(chosen.ok()) << chosen.error().message;
  // The async flag is handed over a second time here. It moves the Redis arm to `AsyncRedisCache`
  // and adds `.await`, while the disk rows expect the same type and chain either way.
  auto store = store_choice(c.args, chosen.value(),
                            IOStoreInputs{.is_async = c.is_async,
                                          .cache_ident = ident.value(),
                                          .cache_key_ty = key_ty.value(),
                                          .cache_value_ty = value_ty.value()});
  ASSERT_TRUE(store.ok()) << store.error().message;
  EXPECT_EQ(printed(store.value().cache_ty), canon(c.cache_ty));
  EXPECT_EQ(printed(store.value().cache_create), canon(c.cache_create));
}

// Rust source, so the message's quotes are part of the expected text. It closes the creation
// expression: after `.build()` for the blocking store, and after `.build().await` in the async
// variant below.
constexpr char kRedisExpect[] = ".expect(\"error constructing RedisCache in #[io_memoed] macro\")";
constexpr char kAsyncRedisExpect[] =
    ".expect(\"error constructing AsyncRedisCache in #[io_memoed] macro\")";
constexpr char kDiskExpect[] = ".expect(\"error constructing DiskCache in #[io_memoed] macro\")";
// The outer braces belong to the value: the prefix is passed as a Rust block, and a block given by
// the user takes the same place. The path's last part is the identifier lexed in the test body.
constexpr char kDefaultPrefix[] = "{ \"memoed::proc_macro::io_memoed::GET_USER\" }";

// Returns a call whose parenthesis is still open: `rest` has to supply the lifespan and close it,
// as `"30u64).build()"` does, and the rows then add the `expect` tail. The async rows spell their
// call out, since the type name differs.
std::string redis_new(const std::string& prefix, const std::string& rest) {
  return "::memoed::RedisCache::new(" + prefix + ", " + rest;
}

// `time_refresh` has three states: left unset it adds no call, while false still writes
// `.set_refresh(false)`, which sets the third row apart from the first. A lifespan of 0 is not
// taken for a missing one and comes out as `0u64`; 18446744073709551615, the largest 64-bit
// unsigned number, has to pass without loss. The last row's `connection_config` has an unclosed
// parenthesis and the row must still succeed, so this arm may not parse it.
INSTANTIATE_TEST_SUITE_P(
    Redis, IOStoreArmTest,
    ::testing::Values(
        // The four templates: blocking or awaited, with or without refresh.
        ArmCase{.args = {.redis = true, .time = 30},
                .cache_ty = "::memoed::RedisCache<(u32), String>",
                .cache_create = redis_new(kDefaultPrefix, "30u64).build()") + kRedisExpect},
        ArmCase{.args = {.redis = true, .time = 60, .time_refresh = true},
                .cache_ty = "::memoed::RedisCache<(u32), String>",
                .cache_create = redis_new(kDefaultPrefix, "60u64).set_refresh(true).build()") +
                                kRedisExpect},
        ArmCase{.args = {.redis = true, .time = 60, .time_refresh = false},
                .cache_ty = "::memoed::RedisCache<(u32), String>",
                .cache_create = redis_new(kDefaultPrefix, "60u64).set_refresh(false).build()") +
                                kRedisExpect},
        ArmCase{.args = {.redis = true, .time = 0},
                .is_async = true,
                .cache_ty = "::memoed::AsyncRedisCache<(u32), String>",
                .cache_create = std::string("::memoed::AsyncRedisCache::new(") + kDefaultPrefix +
                                ", 0u64).build().await" + kAsyncRedisExpect},
        ArmCase{.args = {.redis = true, .time = 18446744073709551615u, .time_refresh = true},
                .is_async = true,
                .cache_ty = "::memoed::AsyncRedisCache<(u32), String>",
                .cache_create = std::string("::memoed::AsyncRedisCache::new(") + kDefaultPrefix +
                                ", 18446744073709551615u64).set_refresh(true).build().await" +
                                kAsyncRedisExpect},
        // A given prefix block replaces the default, braces and all.
        ArmCase{.args = {.redis = true,
                         .cache_prefix_block = "{ format!(\"app:{}\", env!(\"CARGO_PKG_NAME\")) }",
                         .time = 5},
                .cache_ty = "::memoed::RedisCache<(u32), String>",
                .cache_create = redis_new("{ format!(\"app:{}\", env!(\"CARGO_PKG_NAME\")) }",
                                          "5u64).build()") +
                                kRedisExpect},
        // `ty` changes only the type; the creation stays the template.
        ArmCase{.args = {.redis = true, .time = 5, .ty = "MyRedis<u32, String>"},
                .cache_ty = "MyRedis<u32, String>",
                .cache_create = redis_new(kDefaultPrefix, "5u64).build()") + kRedisExpect},
        // With `create` the block is the creation; the store type defaults.
        ArmCase{.args = {.redis = true, .create = "{ MyStore::open() }"},
                .is_async = true,
                .cache_ty = "::memoed::AsyncRedisCache<(u32), String>",
                .cache_create = "{ MyStore::open() }"},
        // Options of the disk store are ignored without a word.
        ArmCase{.args = {.disk_dir = "/nowhere",
                         .redis = true,
                         .time = 1,
                         .sync_to_disk_on_cache_change = true,
                         .connection_config = "not an expression ("},
                .cache_ty = "::memoed::RedisCache<(u32), String>",
                .cache_create = redis_new(kDefaultPrefix, "1u64).build()") + kRedisExpect}));

// Adds the common tail to a finished chain. Each setter wraps what came before in one more pair of
// parentheses, so a chain with n setters opens with n + 1 of them: one for the bare `new`, three
// for lifespan and directory, six when five options are set.
std::string disk_chain(const std::string& chain) { return chain + ".build()" + kDiskExpect; }

// The async row expects the same `DiskCache` and no `.await`. The directory comes out as a Rust
// string literal, so its backslash and quotes are escaped again, while the connection config is
// spliced in as an expression, without quotes. A refresh or sync flag set to false still produces
// its call; an unset option is left out of the chain.
INSTANTIATE_TEST_SUITE_P(
    Disk, IOStoreArmTest,
    ::testing::Values(
        ArmCase{.args = {.disk = true},
                .cache_ty = "::memoed::DiskCache<(u32), String>",
                .cache_create = disk_chain("(::memoed::DiskCache::new(\"GET_USER\"))")},
        ArmCase{
            .args = {.disk = true, .disk_dir = "/tmp/d", .time = 60},
            .cache_ty = "::memoed::DiskCache<(u32), String>",
            .cache_create = disk_chain("(((::memoed::DiskCache::new(\"GET_USER\"))"
                                       ".set_lifespan(60u64)).set_disk_directory(\"/tmp/d\"))")},
        ArmCase{.args = {.disk = true, .time_refresh = false, .sync_to_disk_on_cache_change = true},
                .is_async = true,
                .cache_ty = "::memoed::DiskCache<(u32), String>",
                .cache_create = disk_chain(
                    "(((::memoed::DiskCache::new(\"GET_USER\")).set_refresh(false))"
                    ".set_sync_to_disk_on_cache_change(true))")},
        // All five, always in the order lifespan, refresh, sync, config, dir.
        ArmCase{.args = {.disk = true,
                         .disk_dir = "C:\\cache \"x\"",
                         .time = 7,
                         .time_refresh = true,
                         .sync_to_disk_on_cache_change = false,
                         .connection_config = "memoed::DiskConfig { ..Default::default() }"},
                .cache_ty = "::memoed::DiskCache<(u32), String>",
                .cache_create = disk_chain(
                    "((((((::memoed::DiskCache::new(\"GET_USER\")).set_lifespan(7u64))"
                    ".set_refresh(true)).set_sync_to_disk_on_cache_change(false))"
                    ".set_connection_config(memoed::DiskConfig { ..Default::default() }))"
                    ".set_disk_directory(\"C:\\\\cache \\\"x\\\"\"))")},
        ArmCase{.args = {.disk = true, .ty = "MyDisk"},
                .cache_ty = "MyDisk",
                .cache_create = disk_chain("(::memoed::DiskCache::new(\"GET_USER\"))")},
        // With `create`, the prefix and the other disk options are unused.
        ArmCase{.args = {.disk = true,
                         .disk_dir = "/unused",
                         .cache_prefix_block = "{ \"p\" }",
                         .create = "{ MyStore::open() }",
                         .sync_to_disk_on_cache_change = true,
                         .connection_config = "cfg()"},
                .cache_ty = "::memoed::DiskCache<(u32), String>",
                .cache_create = "{ MyStore::open() }"},
        // The disk arm ignores `cache_prefix_block` when it builds the chain.
        ArmCase{.args = {.disk = true, .cache_prefix_block = "not a block"},
                .cache_ty = "::memoed::DiskCache<(u32), String>",
                .cache_create = disk_chain("(::memoed::DiskCache::new(\"GET_USER\"))")}));

// With both `ty` and `create` given, the two strings come back as they stand and no `expect` or
// `.await` is added, also for an async function. The second row sets `disk` and `redis` together:
// the check lets this through when type and creation are supplied, and the unclosed
// `connection_config` does no harm.
INSTANTIATE_TEST_SUITE_P(
    Custom, IOStoreArmTest,
    ::testing::Values(ArmCase{.args = {.ty = "MyStore", .create = "{ MyStore::open() }"},
                              .cache_ty = "MyStore",
                              .cache_create = "{ MyStore::open() }"},
                      ArmCase{.args = {.disk = true,
                                       .redis = true,
                                       .ty = "MyStore<u32>",
                                       .create = "{ let s = MyStore::open(); s }",
                                       .connection_config = "("},
                              .is_async = true,
                              .cache_ty = "MyStore<u32>",
                              .cache_create = "{ let s = MyStore::open(); s }"}));

// ---- Stored value type ----------------------------------------------------

struct ValueCase {
  // A whole function, since the return type is read from a parsed signature. The source is parsed
  // but not compiled, so its body can be empty and its types need not exist.
  std::string item{};
  std::string value_ty{};
};

class IOValueTypeTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IOValueTypeTest, FirstArgumentOrTheWrappedOne) {
  auto parsed = parse_fn(GetParam().item);
  // `parse_fn` reports failure as text, so an empty string means success. It has to be checked
  // before `parsed.fn` is read.
  ASSERT_EQ(parsed.error, "");
  helpers::OutputInfo info = helpers::get_output_info(parsed.tokens, parsed.fn.sig);
  auto value = io_value_type(parsed.tokens, parsed.fn.sig.output_type, info.return_path_text,
                             info.return_type_text);
  ASSERT_TRUE(value.ok()) << value.error().message;
  EXPECT_EQ(printed(value.value()), canon(GetParam().value_ty));
}

// The value type is the first generic argument of the return type. If that argument is itself the
// wrapper, its own argument is taken instead: `Result<memoed::Return<Vec<u8>>, E>` gives
// `memoed::Return<Vec<u8>>`, then `Vec<u8>`. `Return::Code` ends in `Code` and stays whole. The
// `ReturnError` and `NoReturns` rows put the word into the error type, where a plain text search
// would be misled. A comma inside a tuple does not end the argument, so `(u32, u8)` is stored
// whole.
INSTANTIATE_TEST_SUITE_P(
    Values, IOValueTypeTest,
    ::testing::Values(
        ValueCase{.item = "fn f() -> Result<String, MyError> {}", .value_ty = "String"},
        ValueCase{.item = "fn f() -> Result<(), MyError> {}", .value_ty = "()"},
        ValueCase{.item = "fn f() -> std::result::Result<Vec<u8>, E> {}", .value_ty = "Vec<u8>"},
        ValueCase{.item = "fn f() -> Result::<u8, E> {}", .value_ty = "u8"},
        // The outer type's name is not examined.
        ValueCase{.item = "fn f() -> Option<u32> {}", .value_ty = "u32"},
        ValueCase{.item = "fn f() -> io::Result<u64> {}", .value_ty = "u64"},
        // Only the wrapper itself, a last segment `Return`, means the flag.
        ValueCase{.item = "fn f() -> Result<MyReturn, String> {}", .value_ty = "MyReturn"},
        ValueCase{.item = "fn f() -> Result<Vec<MyReturn>, String> {}",
                  .value_ty = "Vec<MyReturn>"},
        ValueCase{.item = "fn f() -> Result<u32, ReturnError> {}", .value_ty = "u32"},
        ValueCase{.item = "fn f() -> Result<Return::Code, E> {}", .value_ty = "Return::Code"},
        // The wrapped rule, with and without the full path.
        ValueCase{.item = "fn f() -> Result<memoed::Return<Vec<u8>>, E> {}", .value_ty = "Vec<u8>"},
        ValueCase{.item = "fn f() -> Result<Return<(u8, u8)>, E> {}", .value_ty = "(u8, u8)"},
        ValueCase{.item = "fn f() -> Result<memoed::Return::<u8>, E> {}", .value_ty = "u8"},
        ValueCase{.item = "fn f() -> Result<::memoed::Return<&'static str>, E> {}",
                  .value_ty = "&'static str"},
        ValueCase{.item = "fn f() -> Result<Vec<u8>, ReturnError> {}", .value_ty = "Vec<u8>"},
        ValueCase{.item = "fn f() -> Result<(u32, u8), NoReturns> {}", .value_ty = "(u32, u8)"}));

}  // namespace
}  // namespace memoed
