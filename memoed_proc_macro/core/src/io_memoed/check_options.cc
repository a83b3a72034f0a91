// The checks of `#[io_memoed]`, top to bottom in the order they are made.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "io_memoed/generator.h"

namespace memoed {

namespace {

// The store a flag alone chooses; none, or several, choose the custom store.
IOStore flagged_store(const IOMacroArgs& args) {
  // Remembers the last row whose flag is set, while `flags` counts them. `chosen_by` is a pointer
  // to a member and is null for a row that no flag selects, so it is tested before it is applied
  // to `args`.
  const IOStoreRow* flagged = nullptr;
  int flags = 0;
  for (const IOStoreRow& row : kIOStores) {
    if (row.chosen_by && args.*row.chosen_by) {
      flagged = &row;
      ++flags;
    }
  }
  // A count of 1 means `flagged` was set, so the dereference holds; with 0 or 2 flags it is not
  // touched.
  return flags == 1 ? flagged->store : IOStore::kCustom;
}

bool any_given(const IOMacroArgs& args, const std::array<std::string_view, 3>& keys) {
  for (std::string_view key : keys) {
    if (option_given(args, key)) return true;
  }
  return false;
}

// Parses the option `p` names, when it is given or has a default, into
// `texts` under its binding.
Status parse_store_option(const IOMacroArgs& args, const ParsedOption& p,
                          const TokenStream& cache_ident, Bindings& texts) {
  // An empty key marks a row that has no option in this slot, so nothing is parsed or bound.
  if (p.key.empty()) return Unit{};
  const std::optional<std::string>& given = args.*p.text;
  // An absent option without a default is no error here and adds no binding; check_store_options
  // tests separately for the option a store insists on.
  if (!given && !p.defaults_to_static_prefix) return Unit{};
  // For a store static named `FOO` the default reads ` { "memoed::proc_macro::io_memoed::FOO" }`,
  // with braces so that it also parses as a block. It reads the first token of `cache_ident`,
  // which therefore must not be empty.
  const std::string text =
      given ? *given
            : " { \"memoed::proc_macro::io_memoed::" + std::string(cache_ident[0].text) + "\" }";
  const args::SpanRange at = args.places.value(p.key);
  MEMOED_TRY(TokenStream parsed, p.expression
                                     ? helpers::parse_expr_text(text, std::string(p.message), at)
                                     : helpers::parse_block_text(text, std::string(p.message), at));
  texts.push_back({p.binding, std::move(parsed)});
  return Unit{};
}

}  // namespace

Status check_write_mode(const IOMacroArgs& args) {
  using args::WriteMode;
  if (args.sync_writes == WriteMode::kWholeStore) {
    return args::stop_at(
        "#[io_memoed] takes sync_writes = \"per_key\" only: a lock over the whole store would "
        "not hold in the other processes that share it",
        args.places.item("sync_writes"));
  }
  if (args.lease && args.sync_writes != WriteMode::kPerKey) {
    return args::stop_at(
        "lease sets how long a key's lease outlives its holder under sync_writes = \"per_key\", "
        "which is not given",
        args.places.item("lease"));
  }
  // An absent lease passes; only one written as 0 stops here. The test above has already tied a
  // given lease to per-key writes.
  if (args.lease && *args.lease == 0) {
    return args::stop_at("lease must be at least 1 (seconds)", args.places.value("lease"));
  }
  return Unit{};
}

// The store is settled first, because its row decides which options are demanded, refused or
// parsed. The parsed texts gather in `chosen.texts` under their binding names, and the first
// failing step ends the function with its error.
Result<ChosenIOStore> check_store_options(const IOMacroArgs& args, bool is_async,
                                          const TokenStream& cache_ident) {
  ChosenIOStore chosen;
  chosen.store = flagged_store(args);
  const IOStoreRow& row = io_store_row(chosen.store);
  if (!args.ty && !row.ty_required.empty()) return stop(std::string(row.ty_required));
  if (args.ty) {
    MEMOED_TRY(TokenStream ty, helpers::parse_type_text(*args.ty, "unable to parse cache type",
                                                        args.places.value("ty")));
    chosen.texts.push_back({"ty", std::move(ty)});
  }
  // Parsed before `create` is looked at, so this option is bound whether or not a `create` block
  // is given.
  MEMOED_CHECK(parse_store_option(args, row.parsed_always, cache_ident, chosen.texts));
  if (!args.create && !row.create_required.empty()) return stop(std::string(row.create_required));
  if (args.create) {
    // At the second of `create` and the option it refuses.
    if (any_given(args, row.refused_with_create)) {
      constexpr std::array<std::string_view, 1> kCreate = {"create"};
      const std::array<std::span<const std::string_view>, 2> groups = {
          std::span<const std::string_view>(kCreate),
          std::span<const std::string_view>(row.refused_with_create)};
      return args::stop_at(std::string(row.refused_message), args.places.second_of_groups(groups));
    }
    MEMOED_TRY(TokenStream create,
               helpers::parse_block_text(*args.create, "unable to parse cache create block",
                                         args.places.value("create")));
    chosen.texts.push_back({"create", std::move(create)});
    // Leaving here skips the row's `required` option and its `parsed_without_create` one, which
    // apply only when no `create` block is given.
    return chosen;
  }
  if (!row.required.empty() && !option_given(args, row.required)) {
    return args::stop_at(std::string(is_async ? row.async_required_message : row.required_message),
                         args.places.item(row.flag));
  }
  MEMOED_CHECK(parse_store_option(args, row.parsed_without_create, cache_ident, chosen.texts));
  return chosen;
}

// The order decides which error is reported when several apply, and some steps feed later ones:
// `cache_ident` must be settled before check_store_options, which may build a default from its
// first token, and the last check needs both the value type and the name.
Result<IOCheckedOptions> check_options(const IOMacroArgs& args, const TokenStream& s,
                                       const syntax::FnItem& fn, const helpers::FnAnalysis& f) {
  const helpers::OutputInfo& out = f.out_info;
  // The same condition as return_flag_refuses, but reported through io_flag_error.
  if (args.with_memoed_flag && !helpers::mentions_return(out.return_path_text)) {
    return io_flag_error(out.span_start, out.span_end, out.return_type_text);
  }
  IOCheckedOptions c;
  MEMOED_TRY(c.cache_value_ty,
             io_value_type(s, fn.sig.output_type, out.return_path_text, out.return_type_text));
  MEMOED_TRY(c.cache_ident, helpers::static_ident(args.name, *f.fn_name, args.places));
  MEMOED_TRY(c.key, helpers::make_cache_key_type(args.key, args.convert, args.ty, f.input_types,
                                                 f.input_names, args.places));
  MEMOED_TRY(c.store, check_store_options(args, f.is_async, c.cache_ident));
  // Comes after the store options, so a `create` block that does not parse is reported ahead of a
  // `lease` of 0.
  MEMOED_CHECK(check_write_mode(args));
  MEMOED_TRY(c.map_error,
             helpers::parse_closure_text(args.map_error, "unable to parse map_error block",
                                         args.places.value("map_error")));
  // The body runs as a nested `inner` without the function's generics.
  MEMOED_CHECK(helpers::check_output_compiles(s, fn,
                                              {.params_in_key = !args.convert,
                                               .body_keeps_generics = false,
                                               .cache_value_ty = c.cache_value_ty,
                                               .cache_ident = c.cache_ident,
                                               .value_read_back = true}));
  return c;
}

}  // namespace memoed
