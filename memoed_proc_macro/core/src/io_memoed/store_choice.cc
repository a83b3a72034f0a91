// The store of an `#[io_memoed]` function: a Redis store, a disk store or the
// store `ty` names, with the expression that creates it.
#include <string>
#include <utility>

#include "io_memoed/generator.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// The three construction texts end up in the generated code, as the `expect` message shown if
// building the store fails when the user's program runs. The other messages stop the expansion
// itself.
constexpr char kRedisErrorText[] = "error constructing RedisCache in #[io_memoed] macro";
constexpr char kAsyncRedisErrorText[] = "error constructing AsyncRedisCache in #[io_memoed] macro";
constexpr char kDiskErrorText[] = "error constructing DiskCache in #[io_memoed] macro";
constexpr char kCreateWithRedisOptions[] =
    "cannot specify `time`, `time_refresh`, or `cache_prefix` when passing `create block";
constexpr char kCreateWithDiskOptions[] =
    "cannot specify `time` or `time_refresh` when passing `create block";
constexpr char kCacheTypeMessage[] = "unable to parse cache type";
constexpr char kCreateMessage[] = "unable to parse cache create block";

// The literal forms the creation templates interpolate, for the options that
// are given; `#time` is absent without `time`, and so on.
Bindings creation_bindings(const IOMacroArgs& args, const IOStoreInputs& in) {
  // The two types are lent by pointer, so these bindings must not outlive the tokens behind `in`.
  // `cache_name` is the static's identifier turned into a string literal, which the disk store is
  // created with.
  Bindings b = bindings(
      "cache_key_ty", &in.cache_key_ty, "cache_value_ty", &in.cache_value_ty, "cache_name",
      helpers::literal_fragment(string_literal(in.cache_ident[0].text)), "redis_error_text",
      helpers::literal_fragment(string_literal(kRedisErrorText)), "async_redis_error_text",
      helpers::literal_fragment(string_literal(kAsyncRedisErrorText)), "disk_error_text",
      helpers::literal_fragment(string_literal(kDiskErrorText)));
  // The optional values are bound only when given. That is enough because a template naming one of
  // them is picked under the same condition, so no placeholder is quoted without its value.
  if (args.time) b.push_back({"time", helpers::literal_fragment(int_literal(*args.time, "u64"))});
  if (args.time_refresh) b.push_back({"time_refresh", helpers::bool_fragment(*args.time_refresh)});
  if (args.sync_to_disk_on_cache_change) {
    b.push_back({"sync_to_disk_on_cache_change",
                 helpers::bool_fragment(*args.sync_to_disk_on_cache_change)});
  }
  if (args.disk_dir)
    b.push_back({"disk_dir", helpers::literal_fragment(string_literal(*args.disk_dir))});
  return b;
}

// `create` with options that only the store the macro creates takes: at the
// second of them, `create` or the other.
Diagnostic create_with(const IOMacroArgs& args, const char* message,
                       std::initializer_list<std::string_view> others) {
  return args::stop_at(message, args.places.second_of({{"create"}, others}));
}

Result<TokenStream> parse_create(const IOMacroArgs& args) {
  return helpers::parse_block_text(*args.create, kCreateMessage, args.places.value("create"));
}

Result<TokenStream> parse_ty(const IOMacroArgs& args) {
  return helpers::parse_type_text(*args.ty, kCacheTypeMessage, args.places.value("ty"));
}

// A given `ty` replaces the default store type altogether; `tmpl` is then not quoted.
Result<TokenStream> typed_or(const IOMacroArgs& args, std::string_view tmpl, const Bindings& b) {
  if (args.ty) return parse_ty(args);
  return quote(tmpl, b);
}

// Settles the type first, so a faulty `ty` is reported before any clash with `create`. `b` is a
// copy of its own, to which the prefix block is added.
Result<IOStoreChoice> redis_arm(const IOMacroArgs& args, const IOStoreInputs& in, Bindings b) {
  IOStoreChoice choice;
  MEMOED_TRY(choice.cache_ty,
             typed_or(args,
                      in.is_async ? "::memoed::AsyncRedisCache<#cache_key_ty, #cache_value_ty>"
                                  : "::memoed::RedisCache<#cache_key_ty, #cache_value_ty>",
                      b));
  // A given `create` builds the whole store, so options that would only feed the generated
  // constructor are refused rather than silently dropped. The clash is checked before the block is
  // parsed and therefore wins over a syntax error in it.
  if (args.create) {
    if (args.time || args.time_refresh || args.cache_prefix_block) {
      return create_with(args, kCreateWithRedisOptions,
                         {"time", "time_refresh", "cache_prefix_block"});
    }
    MEMOED_TRY(choice.cache_create, parse_create(args));
    return choice;
  }
  // Reached only without `create`: both constructor templates below take `#time`, so there is
  // nothing to build without it. Giving `ty` alone does not lift this requirement.
  if (!args.time) {
    return args::stop_at(
        in.is_async ? "AsyncRedisCache requires a `time` when `create` block is not specified"
                    : "RedisCache requires a `time` when `create` block is not specified",
        args.places.item("redis"));
  }
  // The default prefix keeps the keys of each function apart in a shared
  // server: a block holding "memoed::proc_macro::io_memoed::<STATIC>".
  const std::string prefix_text =
      args.cache_prefix_block
          ? *args.cache_prefix_block
          : " { \"memoed::proc_macro::io_memoed::" + std::string(in.cache_ident[0].text) + "\" }";
  // The default prefix is parsed like a given one, so the template receives block tokens in both
  // cases.
  MEMOED_TRY(TokenStream prefix_block,
             helpers::parse_block_text(prefix_text, "unable to parse cache_prefix_block",
                                       args.places.value("cache_prefix_block")));
  b.push_back({"prefix_block", std::move(prefix_block)});
  const char* tmpl = nullptr;
  // The async form may contain `.await` because the generator places this expression inside the
  // `async` block of `init`; the sync form lands in a plain closure. Presence decides the
  // template, not the value: `time_refresh = false` still emits `.set_refresh(false)`.
  if (in.is_async) {
    tmpl = args.time_refresh ? "::memoed::AsyncRedisCache::new(#prefix_block, #time)"
                               ".set_refresh(#time_refresh).build().await"
                               ".expect(#async_redis_error_text)"
                             : "::memoed::AsyncRedisCache::new(#prefix_block, #time).build().await"
                               ".expect(#async_redis_error_text)";
  } else {
    tmpl = args.time_refresh ? "::memoed::RedisCache::new(#prefix_block, #time)"
                               ".set_refresh(#time_refresh).build().expect(#redis_error_text)"
                             : "::memoed::RedisCache::new(#prefix_block, #time).build()"
                               ".expect(#redis_error_text)";
  }
  MEMOED_TRY(choice.cache_create, quote(tmpl, b));
  return choice;
}

// One store type serves sync and async functions alike, which is why `is_async` is not needed
// here.
Result<IOStoreChoice> disk_arm(const IOMacroArgs& args, Bindings b) {
  IOStoreChoice choice;
  MEMOED_TRY(choice.cache_ty,
             typed_or(args, "::memoed::DiskCache<#cache_key_ty, #cache_value_ty>", b));
  // Parsed even when `create` makes it unused, so a faulty one is reported.
  if (args.connection_config) {
    MEMOED_TRY(
        TokenStream config,
        helpers::parse_expr_text(*args.connection_config, "unable to parse connection_config block",
                                 args.places.value("connection_config")));
    b.push_back({"connection_config", std::move(config)});
  }
  // As in the Redis arm, the clash with `create` is reported before the block is parsed.
  if (args.create) {
    if (args.time || args.time_refresh) {
      return create_with(args, kCreateWithDiskOptions, {"time", "time_refresh"});
    }
    MEMOED_TRY(choice.cache_create, parse_create(args));
    return choice;
  }
  // Each setter wraps the chain so far in a group of its own; the order is
  // fixed, whatever the order of the options in the attribute.
  struct Setter {
    bool given;
    const char* tmpl;
  };
  const Setter setters[] = {
      {args.time.has_value(), "(#chain).set_lifespan(#time)"},
      {args.time_refresh.has_value(), "(#chain).set_refresh(#time_refresh)"},
      {args.sync_to_disk_on_cache_change.has_value(),
       "(#chain).set_sync_to_disk_on_cache_change(#sync_to_disk_on_cache_change)"},
      {args.connection_config.has_value(), "(#chain).set_connection_config(#connection_config)"},
      {args.disk_dir.has_value(), "(#chain).set_disk_directory(#disk_dir)"},
  };
  // With `time` and `disk_dir` given, the chain grows from `new(name)` to
  // `(new(name)).set_lifespan(..)` and then to
  // `((new(name)).set_lifespan(..)).set_disk_directory(..)`. With no setter given it stays
  // `new(name)`.
  MEMOED_TRY(TokenStream chain, quote("::memoed::DiskCache::new(#cache_name)", b));
  for (const Setter& setter : setters) {
    if (!setter.given) continue;
    // Each round works on a fresh copy of `b`, so that just one `chain` is bound at a time.
    // `chain` is moved into that copy and then assigned the longer expression, so it is whole
    // again for the next round.
    Bindings step = b;
    step.push_back({"chain", std::move(chain)});
    MEMOED_TRY(chain, quote(setter.tmpl, step));
  }
  // Only the finished chain enters `b` itself, for the closing `build` and `expect`.
  b.push_back({"chain", std::move(chain)});
  MEMOED_TRY(choice.cache_create, quote("(#chain).build().expect(#disk_error_text)", b));
  return choice;
}

// Nothing can be defaulted here, so both `ty` and `create` are required. The order settles the
// message: a missing or faulty `ty` comes first, then a missing `create`, then clashing options,
// and last a faulty `create` block.
Result<IOStoreChoice> custom_arm(const IOMacroArgs& args) {
  IOStoreChoice choice;
  if (!args.ty) return stop("#[io_memoed] cache `ty` must be specified");
  MEMOED_TRY(choice.cache_ty, parse_ty(args));
  if (!args.create) return stop("#[io_memoed] cache `create` block must be specified");
  if (args.time || args.time_refresh || args.cache_prefix_block) {
    return create_with(args, kCreateWithRedisOptions,
                       {"time", "time_refresh", "cache_prefix_block"});
  }
  MEMOED_TRY(choice.cache_create, parse_create(args));
  return choice;
}

}  // namespace

// Setting both `redis` and `disk` picks neither built-in store but falls through to the custom
// arm, which demands `ty` and `create`. For an `async fn`, `redis` alone gives awaited calls,
// while `disk`, alone or with `redis`, gives blocking ones. An arm's error is passed on untouched.
Result<IOStoreChoice> select_store(const IOMacroArgs& args, const IOStoreInputs& in) {
  Result<IOStoreChoice> choice =
      args.redis && !args.disk   ? redis_arm(args, in, creation_bindings(args, in))
      : args.disk && !args.redis ? disk_arm(args, creation_bindings(args, in))
                                 : custom_arm(args);
  // Also a store that `ty` names follows `disk`: its calls block then.
  if (choice.ok()) choice.value().async_calls = in.is_async && !args.disk;
  return choice;
}

}  // namespace memoed
