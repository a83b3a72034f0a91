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
// store, and let the lease go before the flight ends.
constexpr std::string_view kBlocking =
    "static __MEMOED_FLIGHTS: ::memoed::InFlight = ::memoed::InFlight::new(); "
    "let flight = loop { let seen = __MEMOED_FLIGHTS.flights_ended(); "
    "{ let cache = &#cache_ident; #lookup_block } "
    "if let ::core::option::Option::Some(flight) = "
    "__MEMOED_FLIGHTS.lead(&key, seen, #fn_name_lit) { break flight; } }; "
    "let cache = &#cache_ident; "
    "let held = match #mapped_lease { "
    "::memoed::__private::Leased::Stored(result) => { #return_cache_block } "
    "::memoed::__private::Leased::Held(held) => held }; "
    "#body_fn_attrs #body_fn_unsafe fn inner(#inputs) #output #body; "
    "let result = held.run(|| inner(#(#input_names),*)); "
    "#set_cache_block held.release(); result";

constexpr std::string_view kAsync =
    "static __MEMOED_FLIGHTS: ::memoed::InFlight = ::memoed::InFlight::new(); "
    "let flight = loop { let seen = __MEMOED_FLIGHTS.flights_ended(); "
    "{ let cache = &#cache_ident.get_or_init(init).await; #lookup_block } "
    "if let ::core::option::Option::Some(flight) = "
    "__MEMOED_FLIGHTS.lead_async(&key, seen, #fn_name_lit).await { break flight; } }; "
    "let cache = &#cache_ident.get_or_init(init).await; "
    "let held = match #mapped_lease { "
    "::memoed::__private::Leased::Stored(result) => { #return_cache_block } "
    "::memoed::__private::Leased::Held(held) => held }; "
    "#body_fn_attrs async #body_fn_unsafe fn inner(#inputs) #output #body; "
    "let result = held.run(flight.run(inner(#(#input_names),*))).await; "
    "#set_cache_block held.release().await; result";

}  // namespace

Result<TokenStream> per_key_steps(const IOMacroArgs& args, const IOStoreChoice& store,
                                  bool is_async, const Token& fn_name,
                                  const IOStoreFragments& fragments, const Bindings& bindings) {
  Bindings b = bindings;
  b.push_back(
      {"fn_name_lit", helpers::literal_fragment(string_literal(helpers::display_name(fn_name)))});
  TokenStream lease_secs;
  if (args.lease) {
    lease_secs = helpers::literal_fragment(int_literal(*args.lease, "u64"));
  } else {
    MEMOED_TRY(lease_secs, quote("::memoed::DEFAULT_LEASE_SECS", b));
  }
  b.push_back({"lease_secs", std::move(lease_secs)});
  b.push_back({"lookup_block", &fragments.lookup_block});
  b.push_back({"return_cache_block", &fragments.return_cache_block});
  b.push_back({"set_cache_block", &fragments.set_cache_block});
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
