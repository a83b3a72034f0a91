// The store of an `#[io_memoed]` function, from its row of io_stores.h: a
// Redis store, a disk store or the store `ty` names, with the expression
// that creates it.
#include <string>
#include <utility>

#include "io_memoed/generator.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// What the templates interpolate: the function's facts, the texts the checks
// parsed, and the literal forms of the options that are given; `#time` is
// absent without `time`, and so on.
Bindings creation_bindings(const IOMacroArgs& args, const IOStoreRow& row,
                           const ChosenIOStore& chosen, const IOStoreInputs& in) {
  Bindings b =
      bindings("cache_key_ty", &in.cache_key_ty, "cache_value_ty", &in.cache_value_ty, "cache_name",
               helpers::literal_fragment(string_literal(in.cache_ident[0].text)), "error_text",
               helpers::literal_fragment(
                   string_literal(in.is_async ? row.async_error_text : row.error_text)));
  for (const Binding& text : chosen.texts) b.push_back({text.name, text.single()});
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

const TokenStream* bound(const Bindings& b, std::string_view name) {
  for (const Binding& binding : b) {
    if (binding.name == name) return binding.single();
  }
  return nullptr;
}

// The store's own creation: `new`, each given setter's call, then `build`.
Result<TokenStream> built_store(const IOMacroArgs& args, const IOStoreRow& row, bool is_async,
                                Bindings& b) {
  MEMOED_TRY(TokenStream chain, quote(is_async ? row.async_new_call : row.new_call, b));
  auto call = [&](std::string_view tmpl) -> Status {
    if (row.wrap_chain) {
      TokenStream wrapped;
      wrapped.push_group(Delimiter::kParen, chain);
      chain = std::move(wrapped);
    }
    MEMOED_TRY(TokenStream next, quote(tmpl, b));
    chain.append(next);
    return Unit{};
  };
  for (const Setter& setter : row.setters) {
    if (!setter.key.empty() && option_given(args, setter.key)) MEMOED_CHECK(call(setter.call));
  }
  MEMOED_CHECK(call(is_async ? row.async_build_call : row.build_call));
  return chain;
}

}  // namespace

Result<IOStoreChoice> store_choice(const IOMacroArgs& args, const ChosenIOStore& chosen,
                                   const IOStoreInputs& in) {
  const IOStoreRow& row = io_store_row(chosen.store);
  Bindings b = creation_bindings(args, row, chosen, in);
  IOStoreChoice choice;
  if (const TokenStream* ty = bound(b, "ty")) {
    choice.cache_ty = *ty;
  } else {
    MEMOED_TRY(choice.cache_ty, quote(in.is_async ? row.async_cache_ty : row.cache_ty, b));
  }
  if (const TokenStream* create = bound(b, "create")) {
    choice.cache_create = *create;
  } else {
    MEMOED_TRY(choice.cache_create, built_store(args, row, in.is_async, b));
  }
  // Also a store that `ty` names follows `disk`: its calls block then.
  choice.async_calls = in.is_async && !args.disk;
  return choice;
}

}  // namespace memoed
