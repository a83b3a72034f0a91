// The pieces of the `#[memoed]` generator, in the order it runs them.
#pragma once

#include <optional>
#include <string>

#include "memoed/macro_args.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed {

// The whole expansion of one function item `fn` parsed from `s`: the four
// generated items, the return-flag compile error, or a stop.
Result<TokenStream> generate_memoed(const MacroArgs& args, const TokenStream& s,
                                    const syntax::FnItem& fn);

// The store type held in the mutex and the expression creating it.
struct StoreChoice {
  TokenStream cache_ty;
  TokenStream cache_create;
};
Result<StoreChoice> select_store(const MacroArgs& args, const TokenStream& cache_key_ty,
                                 const TokenStream& cache_value_ty);

// The store-and-return fragments chosen by `result`, `option` and
// `with_memoed_flag`.
Result<TokenStream> set_cache_block(const MacroArgs& args);
Result<TokenStream> return_cache_block(const MacroArgs& args);

}  // namespace memoed
