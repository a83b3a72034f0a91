// The `#[once]` expansion: checks in order, then the value static and the
// two functions.
#include <string>
#include <vector>

#include "helpers/helpers.h"
#include "once/generator.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// The lock of the value static. The kept content is always written in one
// assignment, so a lock poisoned by a panicking body still guards a whole
// value: later calls recover it instead of panicking for ever.
constexpr char kSyncReadLock[] =
    "let mut memoed = #cache_ident.read().unwrap_or_else(std::sync::PoisonError::into_inner);";
constexpr char kSyncWriteLock[] =
    "let mut memoed = #cache_ident.write().unwrap_or_else(std::sync::PoisonError::into_inner);";

}  // namespace

Result<TokenStream> generate_once(const OnceMacroArgs& args, const TokenStream& s,
                                  const syntax::FnItem& fn) {
  const syntax::Signature& sig = fn.sig;
  MEMOED_TRY(helpers::ItemParts parts, helpers::item_parts(s, fn, "once"));
  const Token& fn_name = *parts.fn_name;
  TokenStream vis = std::move(parts.vis);
  TokenStream inputs = std::move(parts.inputs);
  TokenStream output = std::move(parts.output);
  TokenStream body = std::move(parts.body);
  const bool is_async = parts.is_async;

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

  helpers::CompileCheck compile_check = {.params_in_key = false,
                                         .body_keeps_generics = false,
                                         .cache_value_ty = cache_value_ty,
                                         .cache_ident = cache_ident};
  if (auto error = helpers::check_output_compiles(s, fn, compile_check)) return std::move(*error);

  Bindings b = bindings("cache_value_ty", std::move(cache_value_ty), "cache_ident", &cache_ident,
                        "vis", &vis, "inputs", std::move(inputs), "output", std::move(output),
                        "body", std::move(body), "input_names", std::move(input_names));
  MEMOED_TRY(TokenStream cache_ty,
             quote(args.time ? "Option<(::memoed::web_time::Instant, #cache_value_ty)>"
                             : "Option<#cache_value_ty>",
                   b));
  b.push_back({"cache_ty", std::move(cache_ty)});

  MEMOED_TRY(TokenStream set_cache, once_set_cache_block(args));
  MEMOED_TRY(TokenStream return_value, once_return_value_block(args));
  MEMOED_TRY(TokenStream return_cache,
             helpers::gen_return_cache_block(args.time, std::move(return_value)));
  b.push_back({"set_cache_block", std::move(set_cache)});
  b.push_back({"return_cache_block", std::move(return_cache)});
  MEMOED_TRY(TokenStream set_cache_and_return, quote("#set_cache_block result", b));
  b.push_back({"set_cache_and_return", std::move(set_cache_and_return)});

  TokenStream read_lock_stmt, write_lock_stmt, inner_fn_and_call, cache_static;
  if (is_async) {
    MEMOED_TRY(read_lock_stmt, quote("let mut memoed = #cache_ident.read().await;", b));
    MEMOED_TRY(write_lock_stmt, quote("let mut memoed = #cache_ident.write().await;", b));
    MEMOED_TRY(inner_fn_and_call, quote("async fn inner(#inputs) #output #body; "
                                        "let result = inner(#(#input_names),*).await;",
                                        b));
    MEMOED_TRY(cache_static, quote("#vis static #cache_ident : ::memoed::once_cell::sync::Lazy<"
                                   "::memoed::async_sync::RwLock<#cache_ty>> = "
                                   "::memoed::once_cell::sync::Lazy::new(|| "
                                   "::memoed::async_sync::RwLock::new(None));",
                                   b));
  } else {
    MEMOED_TRY(read_lock_stmt, quote(kSyncReadLock, b));
    MEMOED_TRY(write_lock_stmt, quote(kSyncWriteLock, b));
    MEMOED_TRY(inner_fn_and_call,
               quote("fn inner(#inputs) #output #body; let result = inner(#(#input_names),*);", b));
    MEMOED_TRY(cache_static, quote("#vis static #cache_ident : ::memoed::once_cell::sync::Lazy<"
                                   "std::sync::RwLock<#cache_ty>> = "
                                   "::memoed::once_cell::sync::Lazy::new(|| "
                                   "std::sync::RwLock::new(None));",
                                   b));
  }
  b.push_back({"read_lock_stmt", std::move(read_lock_stmt)});
  b.push_back({"write_lock_stmt", std::move(write_lock_stmt)});
  b.push_back({"inner_fn_and_call", std::move(inner_fn_and_call)});

  MEMOED_TRY(
      TokenStream read_check_block,
      quote("{ #read_lock_stmt if let Some(result) = &*memoed { #return_cache_block } }", b));
  b.push_back({"read_check_block", std::move(read_check_block)});
  MEMOED_TRY(TokenStream main_body_steps,
             quote(args.sync_writes ? "#read_check_block #write_lock_stmt "
                                      "if let Some(result) = &*memoed { #return_cache_block } "
                                      "#inner_fn_and_call #set_cache_and_return"
                                    : "#read_check_block #inner_fn_and_call #write_lock_stmt "
                                      "#set_cache_and_return",
                   b));
  // The priming function computes before it takes the write lock: holding it
  // across the body would deadlock a body that calls the memoized function.
  MEMOED_TRY(TokenStream prime_body_steps,
             quote("#inner_fn_and_call #write_lock_stmt #set_cache_and_return", b));

  MEMOED_CHECK(helpers::check_prime_fn_ident(fn_name));
  TokenStream signature_no_muts = helpers::get_mut_signature(s, sig);
  TokenStream prime_sig = helpers::prime_signature(signature_no_muts, sig, fn_name);

  const std::string fn_text = helpers::display_name(fn_name);
  std::vector<TokenStream> attributes = helpers::attribute_list(s, fn);
  helpers::fill_in_attributes(attributes, "This is a memoed function that uses the [`" +
                                              std::string(cache_ident[0].text) +
                                              "`] memoed static.");

  MEMOED_TRY(TokenStream now_stmt, quote("let now = ::memoed::web_time::Instant::now();", {}));
  Bindings out = bindings(
      "static_doc", helpers::doc_literal("Memoed static for the [`" + fn_text + "`] function."),
      "prime_doc", helpers::doc_literal("Primes the memoed function [`" + fn_text + "`]."),
      "cache_static", std::move(cache_static), "vis", std::move(vis), "attributes",
      std::move(attributes), "signature_no_muts", std::move(signature_no_muts), "prime_sig",
      std::move(prime_sig), "now_stmt", std::move(now_stmt), "main_body_steps",
      std::move(main_body_steps), "prime_body_steps", std::move(prime_body_steps));
  return quote(
      "#[doc = #static_doc] "
      "#cache_static "
      "#(#attributes)* #vis #signature_no_muts { #now_stmt #main_body_steps } "
      "#[doc = #prime_doc] #[allow(dead_code)] #vis #prime_sig { #now_stmt #prime_body_steps }",
      out);
}

}  // namespace memoed
