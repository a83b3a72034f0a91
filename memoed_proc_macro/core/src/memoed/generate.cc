// The `#[memoed]` expansion: checks in order, then the four items.
#include <string>
#include <vector>

#include "helpers/documentation.h"
#include "memoed/generator.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// The lookup that returns a stored value: `#lookup_lock_stmt` locks the
// store (or the key's part) for it, `#lookup_call` asks it for `#lookup_key`.
constexpr std::string_view kLookup =
    "#lookup_lock_stmt if let ::core::option::Option::Some(result) = #lookup_call "
    "{ #return_cache_block }";

// The main function's steps after `#early_key_stmt`. A miss times the body
// (`#load_start` ... `#load_finish`) and, under the lock it takes to store,
// stores and reports the run to the store unless memoization is off
// (`#store_unless_disabled`; the three in one as `#store_run`).
Result<TokenStream> main_body_steps(const MacroArgs& args, bool sharded, const Bindings& b) {
  using args::WriteMode;
  if (args.sync_writes == WriteMode::kPerKey) {
    // Look up; on a miss, lead the key's flight or wait for its leader and
    // look again. The leader outlives the store's guard, so its waiters
    // wake to the stored value.
    return quote(
        "let flight = loop { let seen = __MEMOED_FLIGHTS.flights_ended(); "
        "{ #lookup } "
        "if let ::core::option::Option::Some(flight) = #lead { break flight; } }; "
        "#late_key_stmt let #load_start #inner_call #store_run result",
        b);
  }
  if (args.sync_writes == WriteMode::kWholeStore) {
    if (sharded) {
      return quote(
          "let gate = #part_gate; { #lookup } "
          "#late_key_stmt let #load_start #inner_call #load_finish #lock_stmt "
          "#store_unless_disabled result",
          b);
    }
    // The watch is declared before the lock and started after the lookup:
    // the lock drops first, so a watch reporting a panic can take it.
    return quote(
        "let __memoed_load; #lookup #late_key_stmt #load_start #inner_call #load_finish "
        "#store_unless_disabled result",
        b);
  }
  if (args.result_fallback) {
    return quote(
        "let old_val = { #lookup_write_lock_stmt let (result, has_expired) = "
        "::memoed::CloneMemoed::cache_get_expired(#store_ref, #lookup_key); "
        "if let (::core::option::Option::Some(result), false) = (&result, has_expired) { "
        "#return_cache_block } result }; "
        "#late_key_stmt let #load_start #inner_call #load_finish #lock_stmt "
        "let result = match (result.is_err(), old_val) { (true, "
        "::core::option::Option::Some(old_val)) "
        "=> { ::core::result::Result::Ok(old_val) } "
        "_ => result }; #store_unless_disabled result",
        b);
  }
  return quote("{ #lookup } #late_key_stmt let #load_start #inner_call #store_run result", b);
}

// The one argument a hit can look up by reference, when the key is a clone
// of it: the argument's name, else nothing. A key built from several
// arguments, or by `convert`, is built before the lookup.
const TokenStream* key_argument(const MacroArgs& args, const std::vector<TokenStream>& names,
                                bool method) {
  // A method's key holds its receiver too.
  if (method || args.key || args.convert || names.size() != 1) return nullptr;
  const TokenStream& name = names[0];
  if (name.size() != 1 || name[0].kind != TokenKind::kIdent) return nullptr;
  return &name;
}

}  // namespace

Result<TokenStream> generate_memoed(const MacroArgs& args, const TokenStream& s,
                                    const syntax::FnItem& fn, helpers::MethodContext* method) {
  MEMOED_TRY(helpers::FnAnalysis f, helpers::analyse_function(s, fn, "memoed", method));
  const TokenStream generated_lints = helpers::generated_fn_lints(f);
  const TokenStream generated_allows = helpers::generated_fn_allows(generated_lints);
  MEMOED_TRY(CheckedOptions c, check_options(args, s, fn, f));
  MEMOED_TRY(helpers::StoreChoice store,
             store_choice(args, c.store, c.key.cache_key_ty, c.value.cache_value_ty));
  const Token& fn_name = *f.fn_name;
  MEMOED_TRY(TokenStream set_cache, set_cache_block(c.value.shape, args.shards.has_value()));
  MEMOED_TRY(TokenStream return_cache, return_cache_block(c.value.shape, args.with_memoed_flag));

  TokenStream inner_fn_ident;
  inner_fn_ident.push_ident(
      method != nullptr ? f.body_fn_name : std::string(fn_name.text) + "_no_cache", fn_name.span);
  Bindings b = bindings(
      "set_cache_block", &set_cache, "return_cache_block", &return_cache, "vis", &f.vis,
      "cache_ident", &c.value.cache_ident, "inner_fn_ident", std::move(inner_fn_ident), "generics",
      std::move(f.generics), "inputs", std::move(f.inputs), "output", std::move(f.output),
      // The inner function keeps the where clause: its body may rely on the bounds.
      "where_clause", helpers::copy_range(s, fn.sig.where_clause), "body", std::move(f.body),
      "input_names", &f.input_names, "cache_ty", std::move(store.cache_ty), "cache_create",
      std::move(store.cache_create));
  b.push_back({"body_fn_unsafe", &f.body_fn_unsafe});
  const bool sharded = args.shards.has_value();
  const bool per_key = args.sync_writes == args::WriteMode::kPerKey;
  // A store behind a standard lock whose key and value types are known
  // registers itself with the off switch, which empties it: a hit then
  // needs no look at the switch. The others (an async lock, a store named
  // by `ty` without a key type) look at the switch first thing.
  const bool registers = sharded || (!f.is_async && c.key.cache_key_ty.size() > 0 &&
                                     c.value.cache_value_ty.size() > 0);
  b.push_back({"cache_key_ty", &c.key.cache_key_ty});
  b.push_back({"cache_value_ty", &c.value.cache_value_ty});
  // A hit on a function of one argument looks the argument up as it is and
  // clones it into a key only on a miss; any other key is built first.
  const TokenStream* key_arg = key_argument(args, f.input_names, method != nullptr);
  TokenStream lookup_key;
  if (key_arg) {
    lookup_key.push_punct('&');
    lookup_key.append(*key_arg);
  } else {
    MEMOED_TRY(lookup_key, quote("&key", {}));
  }
  b.push_back({"lookup_key", std::move(lookup_key)});
  b.push_back({"key_expr", &c.key.key_expr});
  MEMOED_TRY(TokenStream key_stmt, quote("let key = #key_expr;", b));
  b.push_back({"early_key_stmt", key_arg ? TokenStream{} : key_stmt});
  b.push_back({"late_key_stmt", key_arg ? key_stmt : TokenStream{}});
  b.push_back(
      {"fn_name_lit", helpers::literal_fragment(string_literal(helpers::display_name(fn_name)))});
  // A type parameter the arguments do not show (`fn f<T>(n: u32)`) is named.
  b.push_back({"generic_args", helpers::generic_args(s, fn.sig)});
  b.push_back({"method_call", &f.method_call});

  TokenStream lock_stmt, inner_fn, inner_call, cache_static, static_gate, report_unfinished;
  // Behind a `std::sync::Mutex`, the runtime writes the report of a run
  // that never comes back.
  bool locked = false;
  if (f.is_async) {
    MEMOED_TRY(lock_stmt, quote("let mut cache = #cache_ident.lock().await;", b));
    MEMOED_TRY(inner_fn, quote("async #body_fn_unsafe fn #inner_fn_ident #generics(#inputs) "
                               "#output #where_clause #body",
                               b));
    MEMOED_TRY(inner_call,
               quote(method != nullptr
                         ? "let result = #method_call.await;"
                         : "let result = #inner_fn_ident #generic_args(#(#input_names),*).await;",
                     b));
    // Without the feature the gate is the one error the user sees; it
    // stands before the static's doc, which belongs to the static.
    MEMOED_TRY(static_gate, quote("::memoed::__needs_feature_async! {}", b));
    MEMOED_TRY(cache_static, quote("#vis static #cache_ident: ::memoed::once_cell::sync::Lazy<"
                                   "::memoed::async_sync::Mutex<#cache_ty>> = "
                                   "::memoed::once_cell::sync::Lazy::new(|| "
                                   "::memoed::async_sync::Mutex::new(#cache_create));",
                                   b));
    // An async lock cannot be waited for in a drop; a run dropped while
    // another call holds the lock goes uncounted.
    MEMOED_TRY(report_unfinished,
               quote("|__memoed_run| if let ::core::result::Result::Ok(mut cache) = "
                     "#cache_ident.try_lock() { ::memoed::Memoed::cache_record_load(&mut *cache, "
                     "__memoed_run) }",
                     b));
  } else {
    // A body that panics under `sync_writes` poisons the mutex; the store
    // only changes inside its own calls, so later calls recover it instead
    // of panicking for ever.
    MEMOED_TRY(lock_stmt,
               quote("let mut cache = "
                     "#cache_ident.lock().unwrap_or_else(::std::sync::PoisonError::into_inner);",
                     b));
    MEMOED_TRY(inner_fn, quote("#body_fn_unsafe fn #inner_fn_ident #generics(#inputs) #output "
                               "#where_clause #body",
                               b));
    MEMOED_TRY(
        inner_call,
        quote(method != nullptr ? "let result = #method_call;"
                                : "let result = #inner_fn_ident #generic_args(#(#input_names),*);",
              b));
    MEMOED_TRY(cache_static, quote(registers ? "#vis static #cache_ident: "
                                               "::memoed::once_cell::sync::Lazy<"
                                               "::std::sync::Mutex<#cache_ty>> = "
                                               "::memoed::once_cell::sync::Lazy::new(|| "
                                               "::memoed::__private::registered_mutex(&"
                                               "#cache_ident, #cache_create));"
                                             : "#vis static #cache_ident: "
                                               "::memoed::once_cell::sync::Lazy<"
                                               "::std::sync::Mutex<#cache_ty>> = "
                                               "::memoed::once_cell::sync::Lazy::new(|| "
                                               "::std::sync::Mutex::new(#cache_create));",
                                   b));
    locked = true;
  }
  // A sharded store locks the key's part, with the standard locks also
  // in `async fn`: no lock on it is held across an await.
  TokenStream lookup_lock_stmt = lock_stmt, lookup_write_lock_stmt = lock_stmt;
  if (sharded) {
    MEMOED_TRY(lock_stmt, quote("let mut cache = #cache_ident.lock_part(&key);", b));
    MEMOED_TRY(lookup_lock_stmt,
               quote("let mut cache = #cache_ident.lookup_part(#lookup_key);", b));
    MEMOED_TRY(lookup_write_lock_stmt,
               quote("let mut cache = #cache_ident.lock_part(#lookup_key);", b));
    MEMOED_TRY(cache_static, quote("#vis static #cache_ident: ::memoed::once_cell::sync::Lazy<"
                                   "::memoed::ShardedCache<#cache_ty>> = "
                                   "::memoed::once_cell::sync::Lazy::new(|| { "
                                   "::memoed::__private::register_store(|| "
                                   "#cache_ident.cache_clear()); #cache_create });",
                                   b));
    MEMOED_TRY(report_unfinished,
               quote("|__memoed_run| #cache_ident.cache_record_load(__memoed_run)", b));
    locked = false;
  }
  b.push_back({"lock_stmt", &lock_stmt});
  b.push_back({"lookup_lock_stmt", &lookup_lock_stmt});
  // A sharded store's part guard is asked directly (its lookup is its own
  // method, which no trait in scope can take over); the store behind a
  // mutex through the trait by path.
  MEMOED_TRY(TokenStream store_ref, quote(sharded ? "&mut cache" : "&mut *cache", {}));
  b.push_back({"store_ref", std::move(store_ref)});
  MEMOED_TRY(TokenStream lookup_call,
             quote(sharded ? "cache.cache_get(#lookup_key)"
                           : "::memoed::Memoed::cache_get(&mut *cache, #lookup_key)",
                   b));
  b.push_back({"lookup_call", std::move(lookup_call)});
  b.push_back({"lookup_write_lock_stmt", &lookup_write_lock_stmt});
  MEMOED_TRY(TokenStream lookup, quote(kLookup, b));
  b.push_back({"lookup", std::move(lookup)});
  MEMOED_TRY(TokenStream part_gate, quote(f.is_async ? "#cache_ident.gate_async(#lookup_key).await"
                                                     : "#cache_ident.gate(#lookup_key)",
                                          b));
  b.push_back({"part_gate", std::move(part_gate)});
  MEMOED_TRY(TokenStream lead,
             quote(f.is_async ? "__MEMOED_FLIGHTS.lead_async(#lookup_key, seen, "
                                "#fn_name_lit).await"
                              : "__MEMOED_FLIGHTS.lead(#lookup_key, seen, #fn_name_lit)",
                   b));
  b.push_back({"lead", std::move(lead)});
  // An async leader marks its computation as running while it is polled,
  // which tells a call from inside it apart from another task's.
  TokenStream main_inner_call = inner_call;
  if (per_key && f.is_async) {
    MEMOED_TRY(main_inner_call, quote("let result = flight.run(#inner_fn_ident "
                                      "#generic_args(#(#input_names),*)).await;",
                                      b));
  }
  b.push_back({"inner_call", &main_inner_call});
  MEMOED_TRY(TokenStream direct_call,
             quote(method != nullptr
                       ? (f.is_async ? "#method_call.await" : "#method_call")
                       : (f.is_async ? "#inner_fn_ident #generic_args(#(#input_names),*).await"
                                     : "#inner_fn_ident #generic_args(#(#input_names),*)"),
                   b));
  MEMOED_TRY(TokenStream disabled_check, helpers::disabled_check(direct_call));
  TokenStream main_disabled_check;
  if (!registers) main_disabled_check = disabled_check;
  b.push_back({"report_unfinished", &report_unfinished});
  MEMOED_TRY(TokenStream load_start,
             locked ? helpers::load_watch_start_locked(b) : helpers::load_watch_start(b));
  MEMOED_TRY(TokenStream load_finish, helpers::load_watch_finish(c.value.shape));
  MEMOED_TRY(TokenStream record_load,
             quote("::memoed::Memoed::cache_record_load(#store_ref, __memoed_load);", b));
  b.push_back({"load_start", &load_start});
  b.push_back({"load_finish", &load_finish});
  b.push_back({"record_load", &record_load});
  MEMOED_TRY(TokenStream store_unless_disabled,
             quote("if !::memoed::__private::is_disabled() { #set_cache_block #record_load }", b));
  b.push_back({"store_unless_disabled", &store_unless_disabled});
  // After the body: behind a `std::sync::Mutex`, the runtime ends the watch,
  // locks and records the run, and hands out the guard unless memoization
  // is off, which the priming function asks here too (memoization may have
  // been turned off while its body ran).
  TokenStream store_run, prime_store_run;
  if (locked) {
    std::string stored(helpers::stored_condition(c.value.shape));
    MEMOED_TRY(store_run, quote("if let ::core::option::Option::Some(mut cache) = "
                                "::memoed::__private::store_locked(&#cache_ident, __memoed_load, " +
                                    stored + ") { #set_cache_block }",
                                b));
    prime_store_run = store_run;
  } else {
    MEMOED_TRY(store_run, quote("#load_finish #lock_stmt #store_unless_disabled", b));
    MEMOED_TRY(prime_store_run, quote("#load_finish #lock_stmt #set_cache_block #record_load", b));
  }
  b.push_back({"store_run", &store_run});
  TokenStream flights_static;
  if (per_key) {
    MEMOED_TRY(
        flights_static,
        quote("static __MEMOED_FLIGHTS: ::memoed::InFlight = ::memoed::InFlight::new();", b));
  }

  MEMOED_TRY(TokenStream main_steps, main_body_steps(args, sharded, b));

  // The memoized and priming functions share the mut-free signature; the
  // priming one only differs in its name, at the position of the original.
  helpers::OutputFrame frame = helpers::output_frame(s, fn, fn_name, c.value.cache_ident, method);
  // A symbol name or section may be given to one function only: the
  // memoized one, which callers from outside reach by it.
  std::vector<TokenStream> prime_attributes;
  for (const TokenStream& a : frame.attributes) {
    // Nor its doc comment: the priming function has its own, and the
    // examples in the user's would run twice as doc tests.
    if (!helpers::is_unique_symbol_attribute(a) && !helpers::is_doc_attribute(a)) {
      prime_attributes.push_back(a);
    }
  }

  Bindings out = bindings(
      "static_doc", std::move(frame.static_doc), "inner_fn_doc",
      helpers::doc_literal(std::string("Origin of the memoed function [`") +
                           (method != nullptr ? "Self::" : "") + helpers::display_name(fn_name) +
                           "`]."),
      "prime_doc", std::move(frame.prime_doc), "cache_static", std::move(cache_static), "vis",
      std::move(f.vis), "inner_fn", std::move(inner_fn), "attributes", std::move(frame.attributes),
      "prime_attributes", std::move(prime_attributes), "signature_no_muts",
      std::move(frame.signature_no_muts), "prime_sig", std::move(frame.prime_sig), "key_expr",
      &c.key.key_expr, "main_body_steps", std::move(main_steps), "inner_call", &inner_call,
      "lock_stmt", &lock_stmt, "set_cache_block", &set_cache);
  out.push_back({"body_fn_attrs", &f.body_fn_attrs});
  out.push_back({"static_gate", std::move(static_gate)});
  out.push_back({"flights_static", std::move(flights_static)});
  out.push_back({"early_key_stmt", key_arg ? TokenStream{} : std::move(key_stmt)});
  out.push_back({"body_lint_attrs", &f.body_lint_attrs});
  out.push_back({"generated_allows", &generated_allows});
  out.push_back({"generated_lints", &generated_lints});
  out.push_back({"disabled_check", &disabled_check});
  out.push_back({"main_disabled_check", &main_disabled_check});
  out.push_back({"load_start", &load_start});
  out.push_back({"load_finish", &load_finish});
  out.push_back({"record_load", &record_load});
  out.push_back({"prime_store_run", &prime_store_run});
  // The priming function computes before it takes the lock, like the
  // memoized function: holding the lock across the body would deadlock any
  // recursive function, whose body calls the memoized function again.
  if (method != nullptr) {
    MEMOED_TRY(method->module_items, quote("#static_gate #[doc = #static_doc] #cache_static", out));
    MEMOED_TRY(
        method->sibling_items,
        quote("#[doc = #inner_fn_doc] #body_fn_attrs #body_lint_attrs #generated_allows #vis "
              "#inner_fn "
              "#[doc = #prime_doc] #[allow(dead_code #generated_lints)] #(#prime_attributes)* #vis "
              "#prime_sig { #disabled_check let key = #key_expr; let #load_start #inner_call "
              "#prime_store_run result }",
              out));
    return quote(
        "#(#attributes)* #vis #signature_no_muts { #flights_static #main_disabled_check "
        "#early_key_stmt #main_body_steps }",
        out);
  }
  return quote(
      "#static_gate #[doc = #static_doc] "
      "#cache_static "
      "#[doc = #inner_fn_doc] #body_fn_attrs #body_lint_attrs #generated_allows "
      "#vis #inner_fn "
      "#(#attributes)* #vis #signature_no_muts { "
      "#flights_static #main_disabled_check #early_key_stmt #main_body_steps } "
      "#[doc = #prime_doc] #[allow(dead_code #generated_lints)] #(#prime_attributes)* #vis "
      "#prime_sig { "
      "#disabled_check let key = #key_expr; let #load_start #inner_call #prime_store_run "
      "result }",
      out);
}

}  // namespace memoed
