// The pieces of the `#[io_memoed]` generator, in the order it runs them.
#pragma once

#include <optional>
#include <string>

#include "io_memoed/io_macro_args.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/quote.h"
#include "tokens/token.h"

namespace memoed {

// The whole expansion of one function item `fn` parsed from `s`: the store
// static, the memoized function and the priming function, the return-flag
// compile error, or a stop.
Result<TokenStream> generate_io_memoed(const IOMacroArgs& args, const TokenStream& s,
                                       const syntax::FnItem& fn);

// ---- Return type (return_type.cc) ----------------------------------------

// The whole output for a refused return type: one compile error over it.
TokenStream io_flag_error(SpanId start, SpanId end, const std::string& return_type_text);

// The type the store keeps: the first generic argument of the return type's
// last segment, or, when the return path text contains `Return`, the first
// argument of that argument. `return_type` points into `s`; it is absent for
// a function without a declared return type. Anything else stops.
Result<TokenStream> io_value_type(const TokenStream& s,
                                  const std::optional<syntax::Type>& return_type,
                                  const std::string& return_path_text,
                                  const std::string& return_type_text);

// ---- Store arms (store_arms.cc) -------------------------------------------

// What the store arm chose: the static's store type and the expression that
// creates the store (a block for a given `create`).
struct IOStoreChoice {
  TokenStream cache_ty;
  TokenStream cache_create;
};

// The facts about the function the arms depend on.
struct IOStoreInputs {
  bool is_async = false;
  const TokenStream& cache_ident;
  const TokenStream& cache_key_ty;
  const TokenStream& cache_value_ty;
};

// Redis when only `redis` is set, disk when only `disk` is, otherwise the
// store that `ty` names and `create` builds.
Result<IOStoreChoice> select_io_store(const IOMacroArgs& args, const IOStoreInputs& in);

// ---- Fragments (store_fragments.cc) ---------------------------------------

// The fragments of the generated functions that depend on the options; each
// is filled with the bindings the generator made so far (`map_error`,
// `store_await`, `cache_ident`, `inputs`, `output`, `body`, `input_names`).
struct IOFragments {
  TokenStream set_cache_block;
  TokenStream return_cache_block;
  TokenStream compute_and_store_block;
  TokenStream trait_import;
  TokenStream lookup_block;
};

// `store_await` is `. await` only for an `async fn` whose store is not the
// disk store, whose calls block.
TokenStream io_store_await(const IOMacroArgs& args, bool is_async);

Result<IOFragments> io_fragments(const IOMacroArgs& args, bool is_async, const Bindings& b);

}  // namespace memoed
