// The stores `#[io_memoed]` builds, one row each: which flag chooses it,
// what its options ask of the checks, and the templates of its type and of
// the expression creating it. check_options.cc makes the checks a row asks
// for; store_choice.cc fills its templates. A new store is a row here and its
// flag in io_memoed/options.def.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "io_memoed/macro_args.h"

namespace memoed {

// The stores in the order of kIOStores.
enum class IOStore : uint8_t { kRedis, kDisk, kCustom };

// An option holding Rust source that a store parses, bound under `binding`
// for its templates.
struct ParsedOption {
  std::string_view key{};  // empty: no such option
  const std::optional<std::string> IOMacroArgs::*text = nullptr;
  std::string_view binding{};
  bool expression = false;  // else a block
  std::string_view message{};
  // Absent, it is the block `{ "memoed::proc_macro::io_memoed::STATIC" }`
  // (the store static's name), which keeps each function's keys apart in a
  // shared server; else an absent option is not parsed.
  bool defaults_to_static_prefix = false;
};

// A setter of a store's builder, called when its option is given: the
// template after the chain so far.
struct Setter {
  std::string_view key{};  // empty: no setter
  std::string_view call{};
};

struct IOStoreRow {
  IOStore store{};
  // The flag that alone chooses the store; the custom store, chosen by no
  // flag or by several, has none.
  std::string_view flag{};
  bool IOMacroArgs::*chosen_by = nullptr;

  // The checks, in this order. Without `ty`: stop with `ty_required`, when
  // given, else use the type template. Then the options parsed whether or not
  // `create` is given (so a faulty one is reported). Without `create`: stop
  // with `create_required` when given. With `create`: stop at any option of
  // `refused_with_create`, then parse `create`. Without it: stop with
  // `required_message` (or its async form) when the option `required` is
  // missing, at the store's flag, then parse the options that only the
  // store's own creation uses.
  std::string_view ty_required{};
  ParsedOption parsed_always{};
  std::string_view create_required{};
  std::array<std::string_view, 3> refused_with_create{};
  std::string_view refused_message{};
  std::string_view required{};
  std::string_view required_message{};
  std::string_view async_required_message{};
  ParsedOption parsed_without_create{};

  // The templates: over `#cache_key_ty`, `#cache_value_ty`, `#cache_name` (a
  // string of the static's name), `#error_text` (a string of `error_text`),
  // the given options' literals (`#time`, `#time_refresh`, ...) and the
  // parsed options' bindings. The creation is `new`, each given setter's call
  // after it, then `build`; with `wrap_chain` the chain so far is put in
  // parentheses before each call.
  std::string_view cache_ty{};
  std::string_view async_cache_ty{};
  std::string_view new_call{};
  std::string_view async_new_call{};
  std::array<Setter, 5> setters{};
  bool wrap_chain = false;
  std::string_view build_call{};
  std::string_view async_build_call{};
  // What a store that cannot be built panics with.
  std::string_view error_text{};
  std::string_view async_error_text{};
};

inline constexpr char kCreateWithPrefixOptions[] =
    "cannot specify `time`, `time_refresh`, or `cache_prefix` when passing `create block";

inline constexpr std::array kIOStores = {
    IOStoreRow{
        .store = IOStore::kRedis,
        .flag = "redis",
        .chosen_by = &IOMacroArgs::redis,
        .refused_with_create = {"time", "time_refresh", "cache_prefix_block"},
        .refused_message = kCreateWithPrefixOptions,
        .required = "time",
        .required_message = "RedisCache requires a `time` when `create` block is not specified",
        .async_required_message =
            "AsyncRedisCache requires a `time` when `create` block is not specified",
        .parsed_without_create = {.key = "cache_prefix_block",
                                  .text = &IOMacroArgs::cache_prefix_block,
                                  .binding = "prefix_block",
                                  .message = "unable to parse cache_prefix_block",
                                  .defaults_to_static_prefix = true},
        .cache_ty = "::memoed::RedisCache<#cache_key_ty, #cache_value_ty>",
        .async_cache_ty = "::memoed::AsyncRedisCache<#cache_key_ty, #cache_value_ty>",
        .new_call = "::memoed::RedisCache::new(#prefix_block, #time)",
        .async_new_call = "::memoed::AsyncRedisCache::new(#prefix_block, #time)",
        .setters = {{{"time_refresh", ".set_refresh(#time_refresh)"}}},
        .build_call = ".build().expect(#error_text)",
        .async_build_call = ".build().await.expect(#error_text)",
        .error_text = "error constructing RedisCache in #[io_memoed] macro",
        .async_error_text = "error constructing AsyncRedisCache in #[io_memoed] macro",
    },
    IOStoreRow{
        .store = IOStore::kDisk,
        .flag = "disk",
        .chosen_by = &IOMacroArgs::disk,
        .parsed_always = {.key = "connection_config",
                          .text = &IOMacroArgs::connection_config,
                          .binding = "connection_config",
                          .expression = true,
                          .message = "unable to parse connection_config block"},
        .refused_with_create = {"time", "time_refresh"},
        .refused_message = "cannot specify `time` or `time_refresh` when passing `create block",
        .cache_ty = "::memoed::DiskCache<#cache_key_ty, #cache_value_ty>",
        .async_cache_ty = "::memoed::DiskCache<#cache_key_ty, #cache_value_ty>",
        .new_call = "::memoed::DiskCache::new(#cache_name)",
        .async_new_call = "::memoed::DiskCache::new(#cache_name)",
        // Always in this order, whatever the order of the options.
        .setters = {{{"time", ".set_lifespan(#time)"},
                     {"time_refresh", ".set_refresh(#time_refresh)"},
                     {"sync_to_disk_on_cache_change",
                      ".set_sync_to_disk_on_cache_change(#sync_to_disk_on_cache_change)"},
                     {"connection_config", ".set_connection_config(#connection_config)"},
                     {"disk_dir", ".set_disk_directory(#disk_dir)"}}},
        .wrap_chain = true,
        .build_call = ".build().expect(#error_text)",
        .async_build_call = ".build().expect(#error_text)",
        .error_text = "error constructing DiskCache in #[io_memoed] macro",
        .async_error_text = "error constructing DiskCache in #[io_memoed] macro",
    },
    IOStoreRow{
        .store = IOStore::kCustom,
        .ty_required = "#[io_memoed] cache `ty` must be specified",
        .create_required = "#[io_memoed] cache `create` block must be specified",
        .refused_with_create = {"time", "time_refresh", "cache_prefix_block"},
        .refused_message = kCreateWithPrefixOptions,
    },
};

constexpr bool io_rows_follow_the_enum() {
  for (size_t i = 0; i < kIOStores.size(); ++i) {
    if (static_cast<size_t>(kIOStores[i].store) != i) return false;
  }
  return true;
}
static_assert(io_rows_follow_the_enum(), "one row per IOStore, in its order");

inline const IOStoreRow& io_store_row(IOStore store) {
  return kIOStores[static_cast<size_t>(store)];
}

}  // namespace memoed
