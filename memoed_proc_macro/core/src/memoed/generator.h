// The pieces of the `#[memoed]` generator, in the order it runs them.
#pragma once

#include <cstdint>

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

// ---- Checks (check_options.cc) --------------------------------------------

// The stores `#[memoed]` builds, one row each in store_choice.cc.
enum class MemoedStore : uint8_t { kUnbound, kSized, kTimed, kTimedSized, kCustom };

// The store that `unbound`, `size`, `time`, `ty` and `create` name, with the
// texts of a custom store parsed.
struct ChosenStore {
  MemoedStore store = MemoedStore::kUnbound;
  TokenStream ty;      // kCustom: `ty`, parsed as a type
  TokenStream create;  // kCustom: `create`, parsed as a block
};

// The store options' checks, in the order they are made: options naming two
// stores, `ty` and `create` without each other, then their texts.
Result<ChosenStore> check_store_options(const MacroArgs& args);

// What the checks settled, for the templates.
struct CheckedOptions {
  helpers::StoredValue value;
  helpers::CacheKey key;
  ChosenStore store;
};

// Every check of the options against each other and against the function,
// in the order that decides which message the user sees; the first that
// fails ends the expansion.
Result<CheckedOptions> check_options(const MacroArgs& args, const TokenStream& s,
                                     const syntax::FnItem& fn, const helpers::FnAnalysis& f);

// ---- Store choice (store_choice.cc) ---------------------------------------

// The chosen store's type and creation, from its row.
Result<helpers::StoreChoice> store_choice(const MacroArgs& args, const ChosenStore& chosen,
                                          const TokenStream& cache_key_ty,
                                          const TokenStream& cache_value_ty);

// ---- Fragments (store_fragments.cc) ---------------------------------------

// Storing a fresh `result`, by the shape of the return type.
Result<TokenStream> set_cache_block(helpers::ValueShape shape, bool sharded);
// Handing back the stored `result`, by the shape and `with_memoed_flag`.
Result<TokenStream> return_cache_block(helpers::ValueShape shape, bool with_memoed_flag);

}  // namespace memoed
