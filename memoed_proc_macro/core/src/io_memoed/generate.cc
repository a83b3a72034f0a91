// The `#[io_memoed]` expansion: checks in order, then the store static and
// the two functions.
#include <string>
#include <vector>

#include "helpers/signature.h"
#include "io_memoed/generator.h"
#include "tokens/quote.h"

namespace memoed {

// With `method` null the result holds everything: the static, the memoized function and the
// priming function. With `method` set only the memoized method is returned; the static goes out
// through `module_items`, and the body function and priming function through `sibling_items`, so
// the caller has to place those two as well.
Result<TokenStream> generate_io_memoed(const IOMacroArgs& args, const TokenStream& s,
                                       const syntax::FnItem& fn, helpers::MethodContext* method) {
  MEMOED_TRY(helpers::FnAnalysis f, helpers::analyse_function(s, fn, "io_memoed", method));
  const TokenStream generated_lints = helpers::generated_fn_lints(f);
  const TokenStream generated_allows = helpers::generated_fn_allows(generated_lints);
  // All option checks finish before any output is quoted, so the code below works with a settled
  // store, key and value type.
  MEMOED_TRY(IOCheckedOptions c, check_options(args, s, fn, f));
  MEMOED_TRY(IOStoreChoice store, store_choice(args, c.store,
                                               IOStoreInputs{.is_async = f.is_async,
                                                             .cache_ident = c.cache_ident,
                                                             .cache_key_ty = c.key.cache_key_ty,
                                                             .cache_value_ty = c.cache_value_ty}));

  // From here on the moved fields of `f` (`inputs`, `output`, `body`, `input_names`) must be read
  // through `b`, not through `f`.
  Bindings b = bindings("map_error", &c.map_error, "cache_ident", &c.cache_ident, "inputs",
                        std::move(f.inputs), "output", std::move(f.output), "body",
                        std::move(f.body), "input_names", std::move(f.input_names));
  // Passed by address rather than moved, because `body_fn_attrs` and `generated_allows` are needed
  // again in the second list, `out`.
  b.push_back({"body_fn_attrs", &f.body_fn_attrs});
  b.push_back({"body_lint_attrs", &f.body_lint_attrs});
  b.push_back({"generated_allows", &generated_allows});
  b.push_back({"body_fn_unsafe", &f.body_fn_unsafe});
  b.push_back({"method_call", &f.method_call});
  TokenStream body_fn;
  if (method != nullptr) {
    // In an impl block the body runs in an associated function, which keeps
    // `self`, `Self` and the generic parameters.
    TokenStream body_fn_ident, asyncness;
    body_fn_ident.push_ident(f.body_fn_name, f.fn_name->span);
    // For a sync method `asyncness` stays empty, and its placeholder then adds nothing to the
    // signature.
    if (f.is_async) asyncness.push_ident("async");
    // A copy, so the entries that only the body function needs do not reach the fragments quoted
    // from `b` later.
    Bindings fb = b;
    fb.push_back({"vis", &f.vis});
    fb.push_back({"body_fn_ident", std::move(body_fn_ident)});
    fb.push_back({"generics", helpers::generic_params(s, fn.sig)});
    fb.push_back({"where_clause", helpers::copy_range(s, fn.sig.where_clause)});
    fb.push_back({"asyncness", std::move(asyncness)});
    // Has to be quoted before `out` is built, since `vis` is bound by address here and `f.vis` is
    // moved away there.
    MEMOED_TRY(body_fn, quote("#[doc(hidden)] #body_fn_attrs #body_lint_attrs #generated_allows "
                              "#vis #asyncness #body_fn_unsafe fn "
                              "#body_fn_ident #generics(#inputs) #output #where_clause #body",
                              fb));
  }
  MEMOED_TRY(IOStoreFragments fragments,
             store_fragments(args, store, f.is_async, b, method != nullptr));
  // Built from the fragment that calls the body directly. The templates below put it ahead of `let
  // key`, so its code runs before the key is made.
  MEMOED_TRY(TokenStream disabled_check, helpers::disabled_check(fragments.direct_call));
  helpers::OutputFrame frame = helpers::output_frame(s, fn, *f.fn_name, c.cache_ident, method);
  TokenStream main_steps;
  // Both branches fill `main_steps`, which stands in the memoized function only. The priming
  // function uses `compute_and_store_block` without a lookup, so priming does not stop at a value
  // already stored.
  if (args.sync_writes == args::WriteMode::kPerKey) {
    MEMOED_TRY(main_steps,
               per_key_steps(args, store, f.is_async, *f.fn_name, fragments, b, method != nullptr));
  } else {
    Bindings steps = b;
    steps.push_back({"reach_store", &fragments.reach_store});
    steps.push_back({"lookup_block", &fragments.lookup_block});
    steps.push_back({"compute_and_store_block", &fragments.compute_and_store_block});
    // The inner braces end the scope of any locals that reaching the store and looking up the key
    // declare, so they are gone before the fresh value is computed and stored.
    MEMOED_TRY(main_steps, quote("{ #reach_store #lookup_block } #compute_and_store_block", steps));
  }

  // Moves out of `c`, `store`, `frame` and `fragments`. The steps above that read those by
  // address, such as `main_steps` with `lookup_block`, must therefore be quoted before this point.
  Bindings out = bindings(
      "static_doc", std::move(frame.static_doc), "prime_doc", std::move(frame.prime_doc), "vis",
      std::move(f.vis), "cache_ident", std::move(c.cache_ident), "cache_ty",
      std::move(store.cache_ty), "cache_create", std::move(store.cache_create), "attributes",
      std::move(frame.attributes), "signature_no_muts", std::move(frame.signature_no_muts),
      "prime_sig", std::move(frame.prime_sig), "key_expr", std::move(c.key.key_expr), "map_error",
      std::move(c.map_error), "return_cache_block", std::move(fragments.return_cache_block),
      "compute_and_store_block", std::move(fragments.compute_and_store_block), "trait_import",
      std::move(fragments.trait_import), "lookup_block", std::move(fragments.lookup_block),
      "main_steps", std::move(main_steps));
  out.push_back({"body_fn_attrs", &f.body_fn_attrs});
  out.push_back({"generated_allows", &generated_allows});
  out.push_back({"generated_lints", &generated_lints});
  out.push_back({"reach_store", &fragments.reach_store});
  out.push_back({"build_error_ty", &store.build_error_ty});
  out.push_back({"feature_gates", &store.feature_gates});
  // A store its builder makes is built again after a failed build; one that
  // `create` makes is built once.
  MEMOED_TRY(const TokenStream store_static,
             quote(f.is_async    ? "#feature_gates #[doc = #static_doc] #vis static #cache_ident: "
                                   "::memoed::async_sync::OnceCell<#cache_ty> = "
                                   "::memoed::async_sync::OnceCell::const_new();"
                   : store.built ? "#feature_gates #[doc = #static_doc] #vis static #cache_ident: "
                                   "::memoed::LazyStore<#cache_ty, #build_error_ty> = "
                                   "::memoed::LazyStore::new(|| #cache_create);"
                                 : "#feature_gates #[doc = #static_doc] #vis static #cache_ident: "
                                   "::memoed::once_cell::sync::Lazy<#cache_ty> = "
                                   "::memoed::once_cell::sync::Lazy::new(|| #cache_create);",
                   out));
  // Added only now because the static is itself quoted from `out`; the function templates then
  // insert it whole as `#store_static`.
  out.push_back({"store_static", &store_static});
  out.push_back({"disabled_check", &disabled_check});
  if (method != nullptr) {
    out.push_back({"body_fn", std::move(body_fn)});
    // Rust does not accept a `static` as an item of an impl block, so the store is handed over to
    // be placed at module level.
    method->module_items = store_static;
    if (!f.is_async) {
      // The priming method carries `body_fn_attrs`, not the full attribute list that the memoized
      // method repeats through `#(#attributes)*`.
      MEMOED_TRY(method->sibling_items, quote("#body_fn #[doc = #prime_doc] #[allow(dead_code)] "
                                              "#generated_allows #body_fn_attrs #vis "
                                              "#prime_sig { #disabled_check let key = #key_expr; "
                                              "#compute_and_store_block }",
                                              out));
      return quote(
          "#(#attributes)* #vis #signature_no_muts { #disabled_check let key = #key_expr; "
          "#main_steps }",
          out);
    }
    // The async static is an empty `OnceCell` that holds no initialiser, unlike the sync ones,
    // which carry their closure. That is why the priming method and the memoized one each declare
    // their own `init` around `cache_create`.
    MEMOED_TRY(method->sibling_items,
               quote("#body_fn #[doc = #prime_doc] #[allow(dead_code #generated_lints)] "
                     "#body_fn_attrs #vis "
                     "#prime_sig { #trait_import let init = || async { #cache_create }; "
                     "#disabled_check let key = #key_expr; #compute_and_store_block }",
                     out));
    // Only `init`, the trait import and `main_steps` differ from priming: `store_static` is left
    // out here because `module_items` already has it, and emitting it twice would define the name
    // twice.
    return quote(
        "#(#attributes)* #vis #signature_no_muts { let init = || async { #cache_create }; "
        "#trait_import #disabled_check let key = #key_expr; #main_steps }",
        out);
  }
  // Outside an impl block all items come back in one stream, the static first. No separate body
  // function is emitted, as `body_fn` is filled for methods only.
  if (!f.is_async) {
    return quote(
        "#store_static "
        "#(#attributes)* #vis #signature_no_muts { #disabled_check let key = #key_expr; "
        "#main_steps } "
        "#[doc = #prime_doc] #[allow(dead_code #generated_lints)] #body_fn_attrs #vis #prime_sig "
        "{ "
        "#disabled_check let key = #key_expr; #compute_and_store_block }",
        out);
  }
  // The memoized function declares `init` before the trait import, the
  // priming function after it.
  return quote(
      "#store_static "
      "#(#attributes)* #vis #signature_no_muts { let init = || async { #cache_create }; "
      "#trait_import #disabled_check let key = #key_expr; #main_steps } "
      "#[doc = #prime_doc] #[allow(dead_code #generated_lints)] #body_fn_attrs #vis #prime_sig { "
      "#trait_import "
      "let init = || async { #cache_create }; #disabled_check let key = #key_expr; "
      "#compute_and_store_block }",
      out);
}

}  // namespace memoed
