// The `#[memoed]` expansion: checks in order, then the four items.
#include <string>
#include <vector>

#include "helpers/helpers.h"
#include "memoed/generator.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// The main function's steps after the key statement.
Result<TokenStream> main_body_steps(const MacroArgs& args, const Bindings& b) {
  if (args.sync_writes) {
    return quote(
        "#lock_stmt if let Some(result) = cache.cache_get(&key) { #return_cache_block } "
        "#inner_call #set_cache_block result",
        b);
  }
  if (args.result_fallback) {
    return quote(
        "let old_val = { #lock_stmt let (result, has_expired) = cache.cache_get_expired(&key); "
        "if let (Some(result), false) = (&result, has_expired) { #return_cache_block } result }; "
        "#inner_call #lock_stmt "
        "let result = match (result.is_err(), old_val) { (true, Some(old_val)) => { Ok(old_val) } "
        "_ => result }; #set_cache_block result",
        b);
  }
  return quote(
      "{ #lock_stmt if let Some(result) = cache.cache_get(&key) { #return_cache_block } } "
      "#inner_call #lock_stmt #set_cache_block result",
      b);
}

}  // namespace

Result<TokenStream> generate_memoed(const MacroArgs& args, const TokenStream& s,
                                    const syntax::FnItem& fn) {
  const syntax::Signature& sig = fn.sig;
  MEMOED_TRY(helpers::ItemParts parts, helpers::item_parts(s, fn, "memoed"));
  const Token& fn_name = *parts.fn_name;
  TokenStream fn_ident = helpers::single_token(fn_name);
  TokenStream vis = std::move(parts.vis);
  TokenStream inputs = std::move(parts.inputs);
  TokenStream output = std::move(parts.output);
  TokenStream generics = helpers::generic_params(s, sig);
  // The inner function keeps the where clause: its body may rely on the bounds.
  TokenStream where_clause = helpers::copy_range(s, sig.where_clause);
  TokenStream body = std::move(parts.body);
  const bool is_async = parts.is_async;

  MEMOED_TRY(std::vector<TokenStream> input_types, helpers::get_input_types(s, sig.params));
  MEMOED_TRY(std::vector<TokenStream> input_names, helpers::get_input_names(s, sig.params));

  helpers::OutputInfo out_info = helpers::get_output_info(s, sig);
  if (helpers::check_with_cache_flag(args.with_memoed_flag, out_info.return_path_text)) {
    return helpers::with_cache_flag_error(out_info.span_start, out_info.span_end,
                                          out_info.return_type_text);
  }
  MEMOED_TRY(
      TokenStream cache_value_ty,
      helpers::find_value_type(args.result, args.option, s, sig.output_type, out_info.output_ty));
  MEMOED_TRY(TokenStream cache_ident, helpers::static_ident(args.name, fn_name));
  MEMOED_TRY(helpers::CacheKey key,
             helpers::make_cache_key_type(args.key, args.convert, args.ty, std::move(input_types),
                                          input_names));
  MEMOED_TRY(StoreChoice store, select_store(args, key.cache_key_ty, cache_value_ty));

  MEMOED_TRY(TokenStream set_cache, set_cache_block(args));
  MEMOED_TRY(TokenStream return_cache, return_cache_block(args));
  Bindings b = bindings("set_cache_block", &set_cache, "return_cache_block", &return_cache);

  if (args.result_fallback && args.sync_writes) {
    return stop("the result_fallback and sync_writes attributes are mutually exclusive");
  }
  helpers::CompileCheck compile_check = {.params_in_key = !args.convert,
                                         .body_keeps_generics = true,
                                         .cache_value_ty = cache_value_ty,
                                         .cache_ident = cache_ident};
  if (auto error = helpers::check_output_compiles(s, fn, compile_check)) return std::move(*error);

  TokenStream inner_fn_ident;
  inner_fn_ident.push_ident(std::string(fn_name.text) + "_no_cache", fn_name.span);
  b.push_back({"vis", &vis});
  b.push_back({"cache_ident", &cache_ident});
  b.push_back({"inner_fn_ident", std::move(inner_fn_ident)});
  b.push_back({"generics", std::move(generics)});
  b.push_back({"inputs", std::move(inputs)});
  b.push_back({"output", std::move(output)});
  b.push_back({"where_clause", std::move(where_clause)});
  b.push_back({"body", std::move(body)});
  b.push_back({"input_names", &input_names});
  b.push_back({"cache_ty", std::move(store.cache_ty)});
  b.push_back({"cache_create", std::move(store.cache_create)});

  TokenStream lock_stmt, inner_fn, inner_call, cache_static;
  if (is_async) {
    MEMOED_TRY(lock_stmt, quote("let mut cache = #cache_ident.lock().await;", b));
    MEMOED_TRY(inner_fn,
               quote("async fn #inner_fn_ident #generics(#inputs) #output #where_clause #body", b));
    MEMOED_TRY(inner_call, quote("let result = #inner_fn_ident(#(#input_names),*).await;", b));
    MEMOED_TRY(cache_static, quote("#vis static #cache_ident: ::memoed::once_cell::sync::Lazy<"
                                   "::memoed::async_sync::Mutex<#cache_ty>> = "
                                   "::memoed::once_cell::sync::Lazy::new(|| "
                                   "::memoed::async_sync::Mutex::new(#cache_create));",
                                   b));
  } else {
    // A body that panics under `sync_writes` poisons the mutex; the store
    // only changes inside its own calls, so later calls recover it instead
    // of panicking for ever.
    MEMOED_TRY(lock_stmt,
               quote("let mut cache = "
                     "#cache_ident.lock().unwrap_or_else(std::sync::PoisonError::into_inner);",
                     b));
    MEMOED_TRY(inner_fn,
               quote("fn #inner_fn_ident #generics(#inputs) #output #where_clause #body", b));
    MEMOED_TRY(inner_call, quote("let result = #inner_fn_ident(#(#input_names),*);", b));
    MEMOED_TRY(cache_static, quote("#vis static #cache_ident: ::memoed::once_cell::sync::Lazy<"
                                   "std::sync::Mutex<#cache_ty>> = "
                                   "::memoed::once_cell::sync::Lazy::new(|| "
                                   "std::sync::Mutex::new(#cache_create));",
                                   b));
  }
  b.push_back({"lock_stmt", &lock_stmt});
  b.push_back({"inner_call", &inner_call});

  MEMOED_TRY(TokenStream main_steps, main_body_steps(args, b));

  // The memoized and priming functions share the mut-free signature; the
  // priming one only differs in its name, at the position of the original.
  TokenStream signature_no_muts = helpers::get_mut_signature(s, sig);
  TokenStream prime_sig = helpers::prime_signature(signature_no_muts, sig, fn_name);

  const std::string fn_text = helpers::display_name(fn_name);
  const std::string cache_text(cache_ident[0].text);
  std::vector<TokenStream> attributes = helpers::attribute_list(s, fn);
  helpers::fill_in_attributes(
      attributes, "This is a memoed function that uses the [`" + cache_text + "`] memoed static.");
  // A symbol name or section may be given to one function only: the
  // memoized one, which callers from outside reach by it.
  std::vector<TokenStream> prime_attributes;
  for (const TokenStream& a : attributes) {
    if (!helpers::is_unique_symbol_attribute(a)) prime_attributes.push_back(a);
  }

  Bindings out = bindings(
      "static_doc", helpers::doc_literal("Memoed static for the [`" + fn_text + "`] function."),
      "inner_fn_doc", helpers::doc_literal("Origin of the memoed function [`" + fn_text + "`]."),
      "prime_doc", helpers::doc_literal("Primes the memoed function [`" + fn_text + "`]."),
      "cache_static", std::move(cache_static), "vis", std::move(vis), "inner_fn",
      std::move(inner_fn), "attributes", std::move(attributes), "prime_attributes",
      std::move(prime_attributes), "signature_no_muts", std::move(signature_no_muts), "prime_sig",
      std::move(prime_sig), "key_expr", std::move(key.key_expr), "main_body_steps",
      std::move(main_steps), "inner_call", &inner_call, "lock_stmt", &lock_stmt, "set_cache_block",
      &set_cache);
  // The priming function computes before it takes the lock, like the
  // memoized function: holding the lock across the body would deadlock any
  // recursive function, whose body calls the memoized function again.
  return quote(
      "#[doc = #static_doc] "
      "#cache_static "
      "#[doc = #inner_fn_doc] "
      "#vis #inner_fn "
      "#(#attributes)* #vis #signature_no_muts { use memoed::Memoed; use memoed::CloneMemoed; "
      "let key = #key_expr; #main_body_steps } "
      "#[doc = #prime_doc] #[allow(dead_code)] #(#prime_attributes)* #vis #prime_sig { "
      "use memoed::Memoed; let key = #key_expr; #inner_call #lock_stmt #set_cache_block result }",
      out);
}

}  // namespace memoed
