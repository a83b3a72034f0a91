// The `#[io_memoed]` expansion: checks in order, then the store static and
// the two functions.
#include <string>
#include <vector>

#include "helpers/helpers.h"
#include "io_memoed/generator.h"
#include "tokens/quote.h"

namespace memoed {

Result<TokenStream> generate_io_memoed(const IOMacroArgs& args, const TokenStream& s,
                                       const syntax::FnItem& fn) {
  const syntax::Signature& sig = fn.sig;
  MEMOED_TRY(helpers::ItemParts parts, helpers::item_parts(s, fn, "io_memoed"));
  const Token& fn_name = *parts.fn_name;
  TokenStream vis = std::move(parts.vis);
  TokenStream inputs = std::move(parts.inputs);
  TokenStream output = std::move(parts.output);
  TokenStream body = std::move(parts.body);
  const bool is_async = parts.is_async;

  MEMOED_TRY(std::vector<TokenStream> input_types, helpers::get_input_types(s, sig.params));
  MEMOED_TRY(std::vector<TokenStream> input_names, helpers::get_input_names(s, sig.params));

  helpers::OutputInfo out_info = helpers::get_output_info(s, sig);
  if (helpers::check_with_cache_flag(args.with_memoed_flag, out_info.return_path_text)) {
    return io_flag_error(out_info.span_start, out_info.span_end, out_info.return_type_text);
  }
  MEMOED_TRY(
      TokenStream cache_value_ty,
      io_value_type(s, sig.output_type, out_info.return_path_text, out_info.return_type_text));
  MEMOED_TRY(TokenStream cache_ident, helpers::static_ident(args.name, fn_name));
  MEMOED_TRY(helpers::CacheKey key,
             helpers::make_cache_key_type(args.key, args.convert, args.ty, std::move(input_types),
                                          input_names));
  MEMOED_TRY(IOStoreChoice store,
             select_io_store(args, IOStoreInputs{.is_async = is_async,
                                                 .cache_ident = cache_ident,
                                                 .cache_key_ty = key.cache_key_ty,
                                                 .cache_value_ty = cache_value_ty}));
  MEMOED_TRY(TokenStream map_error,
             helpers::parse_closure_text(args.map_error, "unable to parse map_error block"));
  // The body runs as a nested `inner` without the function's generics.
  helpers::CompileCheck compile_check = {.params_in_key = !args.convert,
                                         .body_keeps_generics = false,
                                         .cache_value_ty = cache_value_ty,
                                         .cache_ident = cache_ident};
  if (auto error = helpers::check_output_compiles(s, fn, compile_check)) return std::move(*error);

  Bindings b =
      bindings("map_error", &map_error, "store_await", io_store_await(args, is_async),
               "cache_ident", &cache_ident, "inputs", std::move(inputs), "output",
               std::move(output), "body", std::move(body), "input_names", std::move(input_names));
  MEMOED_TRY(IOFragments f, io_fragments(args, is_async, b));

  MEMOED_CHECK(helpers::check_prime_fn_ident(fn_name));
  TokenStream signature_no_muts = helpers::get_mut_signature(s, sig);
  TokenStream prime_sig = helpers::prime_signature(signature_no_muts, sig, fn_name);

  const std::string fn_text = helpers::display_name(fn_name);
  std::vector<TokenStream> attributes = helpers::attribute_list(s, fn);
  helpers::fill_in_attributes(attributes, "This is a memoed function that uses the [`" +
                                              std::string(cache_ident[0].text) +
                                              "`] memoed static.");

  Bindings out = bindings(
      "static_doc", helpers::doc_literal("Memoed static for the [`" + fn_text + "`] function."),
      "prime_doc", helpers::doc_literal("Primes the memoed function [`" + fn_text + "`]."), "vis",
      std::move(vis), "cache_ident", std::move(cache_ident), "cache_ty", std::move(store.cache_ty),
      "cache_create", std::move(store.cache_create), "attributes", std::move(attributes),
      "signature_no_muts", std::move(signature_no_muts), "prime_sig", std::move(prime_sig),
      "key_expr", std::move(key.key_expr), "map_error", std::move(map_error), "return_cache_block",
      std::move(f.return_cache_block), "compute_and_store_block",
      std::move(f.compute_and_store_block), "trait_import", std::move(f.trait_import),
      "lookup_block", std::move(f.lookup_block));
  if (!is_async) {
    return quote(
        "#[doc = #static_doc] #vis static #cache_ident: ::memoed::once_cell::sync::Lazy<#cache_ty> "
        "= ::memoed::once_cell::sync::Lazy::new(|| #cache_create); "
        "#(#attributes)* #vis #signature_no_muts { use memoed::IOMemoed; let key = #key_expr; "
        "{ let cache = &#cache_ident; if let Some(result) = "
        "cache.cache_get(&key).map_err(#map_error)? { #return_cache_block } } "
        "#compute_and_store_block } "
        "#[doc = #prime_doc] #[allow(dead_code)] #vis #prime_sig { use memoed::IOMemoed; "
        "let key = #key_expr; #compute_and_store_block }",
        out);
  }
  // The memoized function declares `init` before the trait import, the
  // priming function after it.
  return quote(
      "#[doc = #static_doc] #vis static #cache_ident: ::memoed::async_sync::OnceCell<#cache_ty> "
      "= ::memoed::async_sync::OnceCell::const_new(); "
      "#(#attributes)* #vis #signature_no_muts { let init = || async { #cache_create }; "
      "#trait_import let key = #key_expr; "
      "{ let cache = &#cache_ident.get_or_init(init).await; #lookup_block } "
      "#compute_and_store_block } "
      "#[doc = #prime_doc] #[allow(dead_code)] #vis #prime_sig { #trait_import "
      "let init = || async { #cache_create }; let key = #key_expr; #compute_and_store_block }",
      out);
}

}  // namespace memoed
