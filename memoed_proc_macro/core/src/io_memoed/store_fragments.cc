// Looking a key up, storing an `Ok` result and handing a stored value back,
// with every store error mapped by `map_error` and returned with `?`.
#include "io_memoed/generator.h"
#include "tokens/quote.h"

namespace memoed {

Result<IOStoreFragments> store_fragments(const IOMacroArgs& args, const IOStoreChoice& store,
                                         bool is_async, const Bindings& bindings) {
  Bindings b = bindings;
  TokenStream store_await;
  if (store.async_calls) {
    store_await.push_punct('.');
    store_await.push_ident("await");
  }
  b.push_back({"store_await", std::move(store_await)});
  IOStoreFragments f;
  MEMOED_TRY(f.set_cache_block,
             quote(args.with_memoed_flag
                       ? "if let Ok(result) = &result { cache.cache_set(key, result.value.clone()) "
                         "#store_await .map_err(#map_error)?; }"
                       : "if let Ok(result) = &result { cache.cache_set(key, result.clone()) "
                         "#store_await .map_err(#map_error)?; }",
                   b));
  MEMOED_TRY(f.return_cache_block,
             quote(args.with_memoed_flag
                       ? "let mut r = ::memoed::Return::new(result.clone()); r.was_memoed = true; "
                         "return Ok(r)"
                       : "return Ok(result.clone())",
                   b));
  b.push_back({"set_cache_block", f.set_cache_block});
  b.push_back({"return_cache_block", f.return_cache_block});
  // The nested function keeps only the parameter list, return type and body:
  // the outer signature carries everything else.
  MEMOED_TRY(
      f.compute_and_store_block,
      quote(is_async ? "#body_fn_attrs async #body_fn_unsafe fn inner(#inputs) #output #body; "
                       "let result = inner(#(#input_names),*).await; "
                       "let cache = &#cache_ident.get_or_init(init).await; "
                       "#set_cache_block result"
                     : "#body_fn_attrs #body_fn_unsafe fn inner(#inputs) #output #body; "
                       "let result = inner(#(#input_names),*); "
                       "let cache = &#cache_ident; "
                       "#set_cache_block result",
            b));
  MEMOED_TRY(f.trait_import,
             quote(store.async_calls ? "use memoed::IOMemoedAsync;" : "use memoed::IOMemoed;", b));
  MEMOED_TRY(f.lookup_block, quote("if let Some(result) = cache.cache_get(&key) #store_await "
                                   ".map_err(#map_error)? { #return_cache_block }",
                                   b));
  return f;
}

}  // namespace memoed
