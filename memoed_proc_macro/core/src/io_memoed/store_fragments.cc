// Looking a key up, storing an `Ok` result and handing a stored value back,
// with every store error mapped by `map_error` and returned at once.
#include "io_memoed/generator.h"
#include "tokens/quote.h"

namespace memoed {

// The store call `call_tmpl` with its error passed through `map_error` and
// converted into the function's error type, which is returned at once:
// "match ::memoed::__private::map_store_error(#call, #map_error) { Ok(v) =>
// v, Err(e) => return Err(e) }". That is what `.map_err(#map_error)?` does,
// but the helper's path and parentheses sit at the `map_error` string, so a
// closure whose output does not convert is reported there, in words about
// the closure rather than about a `?` the user never wrote.
Result<TokenStream> mapped_store_call(std::string_view call_tmpl, const IOMacroArgs& args,
                                      const Bindings& b) {
  const SpanId at = located_at(args.places.value("map_error").start);
  MEMOED_TRY(TokenStream call_args, quote(call_tmpl, b));
  call_args.push_punct(',');
  MEMOED_TRY(TokenStream map_error, quote("#map_error", b));
  call_args.append(map_error);
  TokenStream mapped;
  for (std::string_view segment : {"memoed", "__private", "map_store_error"}) {
    mapped.push_punct(':', /*joint=*/true, at);
    mapped.push_punct(':', /*joint=*/false, at);
    mapped.push_ident(segment, at);
  }
  mapped.push_group(Delimiter::kParen, call_args, at);
  Bindings with_call = b;
  with_call.push_back({"mapped_call", std::move(mapped)});
  return quote(
      "match #mapped_call { ::core::result::Result::Ok(__memoed_value) => __memoed_value, "
      "::core::result::Result::Err(__memoed_error) => return "
      "::core::result::Result::Err(__memoed_error) }",
      with_call);
}

Result<IOStoreFragments> store_fragments(const IOMacroArgs& args, const IOStoreChoice& store,
                                         bool is_async, const Bindings& bindings, bool in_method) {
  Bindings b = bindings;
  TokenStream store_await;
  if (store.async_calls) {
    store_await.push_punct('.');
    store_await.push_ident("await");
  }
  b.push_back({"store_await", std::move(store_await)});
  // The store is called through its trait by path: a trait of the user's
  // with methods of the same names in scope cannot take the calls over.
  TokenStream store_trait;
  store_trait.push_puncts("::");
  store_trait.push_ident("memoed");
  store_trait.push_puncts("::");
  store_trait.push_ident(store.async_calls ? "IOMemoedAsync" : "IOMemoed");
  b.push_back({"store_trait", std::move(store_trait)});
  IOStoreFragments f;
  MEMOED_TRY(
      TokenStream mapped_set,
      mapped_store_call(
          args.with_memoed_flag
              ? "#store_trait::cache_set(&**cache, key, ::core::clone::Clone::clone("
                "&result.value)) #store_await"
              : "#store_trait::cache_set(&**cache, key, ::core::clone::Clone::clone(result)) "
                "#store_await",
          args, b));
  MEMOED_TRY(TokenStream mapped_get,
             mapped_store_call("#store_trait::cache_get(&**cache, &key) #store_await", args, b));
  // A store that its builder makes is reached through a result: a failed
  // build is the call's error, and the next call builds again. Either way
  // `cache` is a reference to what holds the store.
  if (store.built) {
    MEMOED_TRY(
        TokenStream mapped_reach,
        mapped_store_call(
            is_async ? "#cache_ident.get_or_try_init(init).await" : "#cache_ident.get()", args, b));
    b.push_back({"mapped_reach", std::move(mapped_reach)});
    MEMOED_TRY(f.reach_store, quote("let cache = &#mapped_reach;", b));
  } else {
    MEMOED_TRY(f.reach_store, quote(is_async ? "let cache = &#cache_ident.get_or_init(init).await;"
                                             : "let cache = &#cache_ident;",
                                    b));
  }
  b.push_back({"reach_store", f.reach_store});
  b.push_back({"mapped_set", std::move(mapped_set)});
  b.push_back({"mapped_get", std::move(mapped_get)});
  MEMOED_TRY(f.set_cache_block,
             quote("if let ::core::result::Result::Ok(result) = &result { #mapped_set; }", b));
  MEMOED_TRY(f.return_cache_block,
             quote(args.with_memoed_flag
                       ? "let mut r = ::memoed::Return::new(::core::clone::Clone::clone(&result)); "
                         "r.was_memoed = true; return ::core::result::Result::Ok(r)"
                       : "return ::core::result::Result::Ok(::core::clone::Clone::clone(&result))",
                   b));
  b.push_back({"set_cache_block", f.set_cache_block});
  b.push_back({"return_cache_block", f.return_cache_block});
  // The run of the body is timed and reported to the store before the store
  // is written, whose failure returns at once. A store its builder makes is
  // told through the holder, which counts nothing while it is not built.
  // A blocking store in a blocking function is told through the runtime.
  TokenStream load_start;
  if (!is_async && !store.async_calls) {
    MEMOED_TRY(TokenStream io_store, quote(store.built ? "&#cache_ident" : "&*#cache_ident", b));
    b.push_back({"io_store", std::move(io_store)});
    MEMOED_TRY(load_start, helpers::load_watch_start_io(b));
  } else {
    MEMOED_TRY(TokenStream report_unfinished,
               quote(is_async      ? "|__memoed_run| if let ::core::option::Option::Some(cache) = "
                                     "#cache_ident.get() { #store_trait::cache_record_load(cache, "
                                     "__memoed_run) }"
                     : store.built ? "|__memoed_run| #store_trait::cache_record_load("
                                     "&#cache_ident, __memoed_run)"
                                   : "|__memoed_run| #store_trait::cache_record_load("
                                     "&*#cache_ident, __memoed_run)",
                     b));
    b.push_back({"report_unfinished", std::move(report_unfinished)});
    MEMOED_TRY(load_start, helpers::load_watch_start(b));
  }
  MEMOED_TRY(TokenStream load_finish, helpers::load_watch_finish(helpers::ValueShape::kResult));
  f.load_start = load_start;
  f.load_finish = load_finish;
  b.push_back({"load_start", std::move(load_start)});
  b.push_back({"load_finish", std::move(load_finish)});
  MEMOED_TRY(f.record_load, quote("#store_trait::cache_record_load(&**cache, __memoed_load);", b));
  b.push_back({"record_load", f.record_load});
  // The nested function keeps only the parameter list, return type and body:
  // the outer signature carries everything else.
  if (in_method) {
    MEMOED_TRY(f.compute_and_store_block,
               quote(is_async ? "let #load_start let result = #method_call.await; #load_finish "
                                "#reach_store "
                                "#record_load #set_cache_block result"
                              : "let #load_start let result = #method_call; #load_finish "
                                "#reach_store #record_load #set_cache_block result",
                     b));
    MEMOED_TRY(f.direct_call, quote(is_async ? "#method_call.await" : "#method_call", b));
  } else {
    MEMOED_TRY(f.compute_and_store_block,
               quote(is_async ? "#body_fn_attrs #body_lint_attrs async #body_fn_unsafe fn "
                                "inner(#inputs) #output #body; "
                                "let #load_start let result = inner(#(#input_names),*).await; "
                                "#load_finish "
                                "#reach_store "
                                "#record_load #set_cache_block result"
                              : "#body_fn_attrs #body_lint_attrs #body_fn_unsafe fn inner(#inputs) "
                                "#output #body; "
                                "let #load_start let result = inner(#(#input_names),*); "
                                "#load_finish #reach_store "
                                "#record_load #set_cache_block result",
                     b));
    MEMOED_TRY(f.direct_call,
               quote(is_async ? "inner(#(#input_names),*).await" : "inner(#(#input_names),*)", b));
  }
  // Nothing to import: the calls name the trait.
  MEMOED_TRY(
      f.lookup_block,
      quote("if let ::core::option::Option::Some(result) = #mapped_get { #return_cache_block }",
            b));
  return f;
}

}  // namespace memoed
