// The pieces of the `#[memoed]` generator, in the order it runs them.
#pragma once

#include "helpers/helpers.h"
#include "memoed/macro_args.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed {

// The whole expansion of one function item `fn` parsed from `s`: the four
// generated items, a generation error (the return-flag or compile check's
// compile error, which the pipeline writes as the whole output), or a stop.
// With `method` (a function of an impl block), the result is the memoized
// function alone, and `method` receives the rest.
Result<TokenStream> generate_memoed(const MacroArgs& args, const TokenStream& s,
                                    const syntax::FnItem& fn,
                                    helpers::MethodContext* method = nullptr);

// The store type held in the mutex and the expression creating it.
struct StoreChoice {
  TokenStream cache_ty;
  TokenStream cache_create;
};

// What the checks settled, for the templates.
struct CheckedOptions {
  TokenStream cache_value_ty;
  TokenStream cache_ident;
  helpers::CacheKey key;
  StoreChoice store;
};

// Every check of the options against each other and against the function,
// in the order that decides which message the user sees; the first that
// fails ends the expansion. Takes `f`'s input types and output type.
Result<CheckedOptions> check_options(const MacroArgs& args, const TokenStream& s,
                                     const syntax::FnItem& fn, helpers::FnAnalysis& f);

// The store that `unbound`, `size`, `time`, `ty` and `create` name, for a
// combination that check_options let through; a `ty` or `create` text that
// does not parse stops.
Result<StoreChoice> select_store(const MacroArgs& args, const TokenStream& cache_key_ty,
                                 const TokenStream& cache_value_ty);

// The store-and-return fragments chosen by `result`, `option` and
// `with_memoed_flag`.
Result<TokenStream> set_cache_block(const MacroArgs& args);
Result<TokenStream> return_cache_block(const MacroArgs& args);

}  // namespace memoed
