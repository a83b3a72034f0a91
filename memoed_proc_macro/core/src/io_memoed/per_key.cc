// The memoized function's steps under `sync_writes = "per_key"`: a missing
// key is computed once in this process (a flight beside the store) and once
// among every process sharing the store (the key's lease in the store).
#include "io_memoed/generator.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed {

namespace {

// Look up; on a miss lead the key's flight, or wait for its leader and
// look again. Then, as the leader, take the key's lease in the store or
// wait for another process's value; compute while the lease is renewed,
// store, and let the lease go before the flight ends. Only the leader's run
// of the body is timed and reported, before the write.
constexpr std::string_view kBlocking =
    "static __MEMOED_FLIGHTS: ::memoed::InFlight = ::memoed::InFlight::new(); "
    "let flight = loop { let seen = __MEMOED_FLIGHTS.flights_ended(); "
    "{ #reach_store #lookup_block } "
    "if let ::core::option::Option::Some(flight) = "
    "__MEMOED_FLIGHTS.lead(&key, seen, #fn_name_lit) { break flight; } }; "
    "#reach_store "
    "let held = match #mapped_lease { "
    "::memoed::__private::Leased::Stored(result) => { #return_cache_block } "
    "::memoed::__private::Leased::Held(held) => held }; "
    "#inner_decl let #load_start let result = held.run(|| #inner_expr); #load_finish "
    "#record_load #set_cache_block held.release(); result";

constexpr std::string_view kAsync =
    "static __MEMOED_FLIGHTS: ::memoed::InFlight = ::memoed::InFlight::new(); "
    "let flight = loop { let seen = __MEMOED_FLIGHTS.flights_ended(); "
    "{ #reach_store #lookup_block } "
    "if let ::core::option::Option::Some(flight) = "
    "__MEMOED_FLIGHTS.lead_async(&key, seen, #fn_name_lit).await { break flight; } }; "
    "#reach_store "
    "let held = match #mapped_lease { "
    "::memoed::__private::Leased::Stored(result) => { #return_cache_block } "
    "::memoed::__private::Leased::Held(held) => held }; "
    "#inner_decl let #load_start let result = held.run(flight.run(#inner_expr)).await; "
    "#load_finish #record_load #set_cache_block held.release().await; result";

}  // namespace

Result<TokenStream> per_key_steps(const IOMacroArgs& args, const IOStoreChoice& store,
                                  bool is_async, const Token& fn_name,
                                  const IOStoreFragments& fragments, const Bindings& bindings,
                                  bool in_method) {
  Bindings b = bindings;
  // A free function's body runs in a nested function; a method's in the
  // associated function beside the block, which keeps `self`.
  TokenStream inner_decl, inner_expr;
  if (in_method) {
    MEMOED_TRY(inner_expr, quote("#method_call", b));
  } else {
    MEMOED_TRY(inner_decl, quote(is_async ? "#body_fn_attrs #body_lint_attrs async "
                                            "#body_fn_unsafe fn inner(#inputs) #output #body"
                                          : "#body_fn_attrs #body_lint_attrs #body_fn_unsafe fn "
                                            "inner(#inputs) #output #body",
                                 b));
    MEMOED_TRY(inner_expr, quote("inner(#(#input_names),*)", b));
  }
  b.push_back({"inner_decl", std::move(inner_decl)});
  b.push_back({"inner_expr", std::move(inner_expr)});
  b.push_back(
      {"fn_name_lit", helpers::literal_fragment(string_literal(helpers::display_name(fn_name)))});
  TokenStream lease_secs;
  if (args.lease) {
    lease_secs = helpers::literal_fragment(int_literal(*args.lease, "u64"));
  } else {
    MEMOED_TRY(lease_secs, quote("::memoed::DEFAULT_LEASE_SECS", b));
  }
  b.push_back({"lease_secs", std::move(lease_secs)});
  b.push_back({"reach_store", &fragments.reach_store});
  b.push_back({"lookup_block", &fragments.lookup_block});
  b.push_back({"return_cache_block", &fragments.return_cache_block});
  b.push_back({"set_cache_block", &fragments.set_cache_block});
  b.push_back({"load_start", &fragments.load_start});
  b.push_back({"load_finish", &fragments.load_finish});
  b.push_back({"record_load", &fragments.record_load});
  std::string_view call =
      !is_async ? "::memoed::__private::lease_or_value(&**cache, &key, #lease_secs)"
      : store.async_calls
          ? "::memoed::__private::lease_or_value_async(::memoed::__private::AsyncCalls(&**cache), "
            "&key, #lease_secs).await"
          : "::memoed::__private::lease_or_value_async(::memoed::__private::BlockingCalls(&**cache)"
            ", "
            "&key, #lease_secs).await";
  MEMOED_TRY(TokenStream mapped_lease, mapped_store_call(call, args, b));
  b.push_back({"mapped_lease", std::move(mapped_lease)});
  return quote(is_async ? kAsync : kBlocking, b);
}

}  // namespace memoed
