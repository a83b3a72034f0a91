// The `#[once]` expansion: checks in order, then the value static and the
// two functions.
#include <string>
#include <vector>

#include "helpers/signature.h"
#include "once/generator.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// The lock of the value static. The kept content is always written in one
// assignment, so a lock poisoned by a panicking body still guards a whole
// value: later calls recover it instead of panicking for ever.
constexpr char kSyncReadLock[] =
    "let mut memoed = "
    "#cache_ident.read().unwrap_or_else(::std::sync::PoisonError::into_inner);";
// `mut` is needed because the store statement assigns through the guard, `*memoed = ...`.
constexpr char kSyncWriteLock[] =
    "let mut memoed = "
    "#cache_ident.write().unwrap_or_else(::std::sync::PoisonError::into_inner);";

}  // namespace

Result<TokenStream> generate_once(const OnceMacroArgs& args, const TokenStream& s,
                                  const syntax::FnItem& fn, helpers::MethodContext* method) {
  MEMOED_TRY(helpers::FnAnalysis f, helpers::analyse_function(s, fn, "once", method));
  const TokenStream generated_lints = helpers::generated_fn_lints(f);
  const TokenStream generated_allows = helpers::generated_fn_allows(generated_lints);
  MEMOED_TRY(OnceCheckedOptions c, check_options(args, s, fn, f));
  MEMOED_TRY(helpers::StoreChoice store, store_choice(c.store, c.value.cache_value_ty));

  MEMOED_TRY(TokenStream set_cache, set_cache_block(c.value.shape, c.store));
  MEMOED_TRY(TokenStream return_value, return_value_block(c.value.shape, args.with_memoed_flag));
  MEMOED_TRY(TokenStream return_cache,
             helpers::gen_return_cache_block(args.time, std::move(return_value)));
  Bindings b = bindings(
      "cache_ident", &c.value.cache_ident, "vis", &f.vis, "inputs", std::move(f.inputs), "output",
      std::move(f.output), "body", std::move(f.body), "input_names", std::move(f.input_names),
      "cache_ty", std::move(store.cache_ty), "cache_create", std::move(store.cache_create),
      "set_cache_block", std::move(set_cache), "return_cache_block", std::move(return_cache));
  b.push_back({"body_fn_attrs", &f.body_fn_attrs});
  b.push_back({"body_lint_attrs", &f.body_lint_attrs});
  b.push_back({"generated_allows", &generated_allows});
  b.push_back({"body_fn_unsafe", &f.body_fn_unsafe});
  b.push_back({"lifetimes", helpers::lifetime_params(s, fn.sig)});
  b.push_back({"method_call", &f.method_call});
  TokenStream body_fn;
  if (method != nullptr) {
    // In an impl block the body runs in an associated function, which keeps
    // `self`, `Self` and the generic parameters.
    TokenStream body_fn_ident;
    body_fn_ident.push_ident(f.body_fn_name, f.fn_name->span);
    Bindings fb = b;
    fb.push_back({"body_fn_ident", std::move(body_fn_ident)});
    fb.push_back({"generics", helpers::generic_params(s, fn.sig)});
    fb.push_back({"where_clause", helpers::copy_range(s, fn.sig.where_clause)});
    TokenStream asyncness;
    if (f.is_async) asyncness.push_ident("async");
    fb.push_back({"asyncness", std::move(asyncness)});
    MEMOED_TRY(body_fn, quote("#[doc(hidden)] #body_fn_attrs #body_lint_attrs #generated_allows "
                              "#vis #asyncness #body_fn_unsafe fn "
                              "#body_fn_ident #generics(#inputs) #output #where_clause #body",
                              fb));
  }
  MEMOED_TRY(TokenStream set_cache_and_return, quote("#set_cache_block result", b));
  b.push_back({"set_cache_and_return", std::move(set_cache_and_return)});

  TokenStream read_lock_stmt, write_lock_stmt, inner_fn_and_call, cache_static, static_gate;
  if (f.is_async) {
    MEMOED_TRY(read_lock_stmt, quote("let mut memoed = #cache_ident.read().await;", b));
    MEMOED_TRY(write_lock_stmt, quote("let mut memoed = #cache_ident.write().await;", b));
    MEMOED_TRY(inner_fn_and_call,
               quote(method != nullptr ? "let result = #method_call.await;"
                                       : "#body_fn_attrs #body_lint_attrs async #body_fn_unsafe fn "
                                         "inner #lifetimes(#inputs) #output "
                                         "#body; let result = inner(#(#input_names),*).await;",
                     b));
    // Without the feature the gate is the one error the user sees; it
    // stands before the static's doc, which belongs to the static.
    MEMOED_TRY(static_gate, quote("::memoed::__needs_feature_async! {}", b));
    MEMOED_TRY(cache_static, quote("#vis static #cache_ident : ::memoed::once_cell::sync::Lazy<"
                                   "::memoed::async_sync::RwLock<#cache_ty>> = "
                                   "::memoed::once_cell::sync::Lazy::new(|| "
                                   "::memoed::async_sync::RwLock::new(#cache_create));",
                                   b));
  } else {
    MEMOED_TRY(read_lock_stmt, quote(kSyncReadLock, b));
    MEMOED_TRY(write_lock_stmt, quote(kSyncWriteLock, b));
    MEMOED_TRY(inner_fn_and_call,
               quote(method != nullptr ? "let result = #method_call;"
                                       : "#body_fn_attrs #body_lint_attrs #body_fn_unsafe fn inner "
                                         "#lifetimes(#inputs) #output "
                                         "#body; let result = inner(#(#input_names),*);",
                     b));
    MEMOED_TRY(cache_static, quote("#vis static #cache_ident : ::memoed::once_cell::sync::Lazy<"
                                   "::std::sync::RwLock<#cache_ty>> = "
                                   "::memoed::once_cell::sync::Lazy::new(|| "
                                   "::std::sync::RwLock::new(#cache_create));",
                                   b));
  }
  b.push_back({"read_lock_stmt", std::move(read_lock_stmt)});
  b.push_back({"write_lock_stmt", std::move(write_lock_stmt)});
  b.push_back({"inner_fn_and_call", std::move(inner_fn_and_call)});

  MEMOED_TRY(TokenStream read_check_block,
             quote("{ #read_lock_stmt if let ::core::option::Option::Some(result) = &*memoed { "
                   "#return_cache_block } }",
                   b));
  b.push_back({"read_check_block", std::move(read_check_block)});
  MEMOED_TRY(TokenStream main_body_steps,
             quote(args.sync_writes ? "#read_check_block #write_lock_stmt "
                                      "if let ::core::option::Option::Some(result) = &*memoed { "
                                      "#return_cache_block } "
                                      "#inner_fn_and_call #set_cache_and_return"
                                    : "#read_check_block #inner_fn_and_call #write_lock_stmt "
                                      "#set_cache_and_return",
                   b));
  // The priming function computes before it takes the write lock: holding it
  // across the body would deadlock a body that calls the memoized function.
  MEMOED_TRY(TokenStream prime_body_steps,
             quote("#inner_fn_and_call #write_lock_stmt #set_cache_and_return", b));

  helpers::OutputFrame frame =
      helpers::output_frame(s, fn, *f.fn_name, c.value.cache_ident, method);
  MEMOED_TRY(TokenStream now_stmt, quote("let now = ::memoed::web_time::Instant::now();", {}));
  // `inner` is an item of the function's block, so the check before it may
  // call it.
  MEMOED_TRY(TokenStream direct_call,
             quote(method != nullptr ? (f.is_async ? "#method_call.await" : "#method_call")
                                     : (f.is_async ? "inner(#(#input_names),*).await"
                                                   : "inner(#(#input_names),*)"),
                   b));
  MEMOED_TRY(TokenStream disabled_check, helpers::disabled_check(direct_call));
  Bindings out = bindings(
      "static_doc", std::move(frame.static_doc), "prime_doc", std::move(frame.prime_doc),
      "cache_static", std::move(cache_static), "vis", std::move(f.vis), "attributes",
      std::move(frame.attributes), "signature_no_muts", std::move(frame.signature_no_muts),
      "prime_sig", std::move(frame.prime_sig), "now_stmt", std::move(now_stmt), "main_body_steps",
      std::move(main_body_steps), "prime_body_steps", std::move(prime_body_steps));
  out.push_back({"body_fn_attrs", &f.body_fn_attrs});
  out.push_back({"static_gate", std::move(static_gate)});
  out.push_back({"generated_allows", &generated_allows});
  out.push_back({"generated_lints", &generated_lints});
  out.push_back({"disabled_check", &disabled_check});
  if (method != nullptr) {
    out.push_back({"body_fn", std::move(body_fn)});
    MEMOED_TRY(method->module_items, quote("#static_gate #[doc = #static_doc] #cache_static", out));
    MEMOED_TRY(method->sibling_items,
               quote("#body_fn #[doc = #prime_doc] #[allow(dead_code)] "
                     "#generated_allows #body_fn_attrs #vis "
                     "#prime_sig { #disabled_check #now_stmt #prime_body_steps }",
                     out));
    return quote(
        "#(#attributes)* #vis #signature_no_muts { #disabled_check #now_stmt #main_body_steps }",
        out);
  }
  return quote(
      "#static_gate #[doc = #static_doc] "
      "#cache_static "
      "#(#attributes)* #vis #signature_no_muts { #disabled_check #now_stmt #main_body_steps } "
      "#[doc = #prime_doc] #[allow(dead_code #generated_lints)] #body_fn_attrs #vis #prime_sig { "
      "#disabled_check #now_stmt #prime_body_steps }",
      out);
}

}  // namespace memoed
