// The pieces of the `#[io_memoed]` generator, in the order it runs them.
#pragma once

#include <optional>
#include <string>

#include "helpers/helpers.h"
#include "io_memoed/io_stores.h"
#include "io_memoed/macro_args.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/quote.h"
#include "tokens/token.h"

namespace memoed {

// The whole expansion of one function item `fn` parsed from `s`: the store
// static, the memoized function and the priming function, a generation error
// (the return-flag or compile check's compile error, which the pipeline
// writes as the whole output), or a stop.
// With `method` (a function of an impl block), the result is the memoized
// function alone, and `method` receives the rest.
Result<TokenStream> generate_io_memoed(const IOMacroArgs& args, const TokenStream& s,
                                       const syntax::FnItem& fn,
                                       helpers::MethodContext* method = nullptr);

// ---- Return type (return_type.cc) ----------------------------------------

// The generation error for a return type the return flag refuses: one
// compile error over it.
Diagnostic io_flag_error(SpanId start, SpanId end, const std::string& return_type_text);

// The type the store keeps: the first generic argument of the return type's
// last segment, or, when the return path text mentions `Return`, the first
// argument of that argument. `return_type` points into `s`; it is absent for
// a function without a declared return type. Anything else stops.
Result<TokenStream> io_value_type(const TokenStream& s,
                                  const std::optional<syntax::Type>& return_type,
                                  const std::string& return_path_text,
                                  const std::string& return_type_text);

// ---- Checks (check_options.cc) --------------------------------------------

// The store the flags choose (io_stores.h), with the option texts its checks
// parsed (`ty`, `create`, and those of its row), bound under the names its
// templates use.
struct ChosenIOStore {
  IOStore store = IOStore::kCustom;
  Bindings texts;
};

// The store options' checks, in the order the chosen store's row gives:
// `is_async` picks the messages of its async form, and `cache_ident` names
// the default prefix.
Result<ChosenIOStore> check_store_options(const IOMacroArgs& args, bool is_async,
                                          const TokenStream& cache_ident);

// `sync_writes` and `lease`: only "per_key" is offered, and `lease`, at
// least one second, needs it.
Status check_write_mode(const IOMacroArgs& args);

// What the checks settled, for the templates.
struct IOCheckedOptions {
  TokenStream cache_value_ty;
  TokenStream cache_ident;
  helpers::CacheKey key;
  ChosenIOStore store;
  TokenStream map_error;  // the parsed closure
};

// Every check of the options against each other and against the function,
// in the order that decides which message the user sees; the first that
// fails ends the expansion.
Result<IOCheckedOptions> check_options(const IOMacroArgs& args, const TokenStream& s,
                                       const syntax::FnItem& fn, const helpers::FnAnalysis& f);

// ---- Store choice (store_choice.cc) ---------------------------------------

// The static's store type, the expression that creates the store (a block
// for a given `create`), and how its calls run.
struct IOStoreChoice {
  TokenStream cache_ty;
  TokenStream cache_create;
  // The store is made by its own builder, whose `build` gives a result with
  // this error, rather than by a `create` block: the static then builds it
  // again on the next use when building failed.
  bool built = false;
  TokenStream build_error_ty;
  // The gates of the runtime's features the store and the static need.
  TokenStream feature_gates;
  // The store's calls return futures to await: in an `async fn`, unless
  // `disk` asks for the blocking calls (the disk store has no others).
  bool async_calls = false;
};

// The facts about the function the templates depend on.
struct IOStoreInputs {
  bool is_async = false;
  const TokenStream& cache_ident;
  const TokenStream& cache_key_ty;
  const TokenStream& cache_value_ty;
};

// The chosen store's type and creation, from its row.
Result<IOStoreChoice> store_choice(const IOMacroArgs& args, const ChosenIOStore& chosen,
                                   const IOStoreInputs& in);

// ---- Fragments (store_fragments.cc) ---------------------------------------

// The fragments of the generated functions that depend on the options; each
// is filled with the bindings the generator made so far (`map_error`,
// `cache_ident`, `inputs`, `output`, `body`, `input_names`).
struct IOStoreFragments {
  TokenStream set_cache_block;
  TokenStream return_cache_block;
  TokenStream compute_and_store_block;
  TokenStream trait_import;
  TokenStream lookup_block;
  // The statement binding `cache` to the store, whose failed build returns
  // the mapped error.
  TokenStream reach_store;
  TokenStream direct_call;  // the body's call, for the off switch
  // The watch that times a run of the body (`let #load_start` before it,
  // `#load_finish` after) and the report of the run to the store `cache`.
  TokenStream load_start;
  TokenStream load_finish;
  TokenStream record_load;
};

// `in_method`: the body runs in an associated function, called by the
// binding `method_call`, instead of a nested `inner`.
Result<IOStoreFragments> store_fragments(const IOMacroArgs& args, const IOStoreChoice& store,
                                         bool is_async, const Bindings& b, bool in_method = false);

// The store call `call_tmpl`, filled from `b`, with its error mapped by
// `map_error` and returned at once; its value is the call's `Ok` content.
Result<TokenStream> mapped_store_call(std::string_view call_tmpl, const IOMacroArgs& args,
                                      const Bindings& b);

// ---- Computing a key once (per_key.cc) ------------------------------------

// The memoized function's steps after `let key = ...;` under
// `sync_writes = "per_key"`: the lookup, the key's flight in this process,
// its lease in the store, the computation and the write. `b` holds the
// bindings of `store_fragments`.
Result<TokenStream> per_key_steps(const IOMacroArgs& args, const IOStoreChoice& store,
                                  bool is_async, const Token& fn_name,
                                  const IOStoreFragments& fragments, const Bindings& b,
                                  bool in_method);

}  // namespace memoed
