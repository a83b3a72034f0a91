// The pieces of the `#[once]` generator, in the order it runs them.
#pragma once

#include <cstdint>

#include "helpers/helpers.h"
#include "once/macro_args.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed {

// The whole expansion of one function item `fn` parsed from `s`: the value
// static, the memoized function and the priming function, a generation error
// (the return-flag or compile check's compile error, which the pipeline
// writes as the whole output), or a stop.
// With `method` (a function of an impl block), the result is the memoized
// function alone, and `method` receives the rest.
Result<TokenStream> generate_once(const OnceMacroArgs& args, const TokenStream& s,
                                  const syntax::FnItem& fn,
                                  helpers::MethodContext* method = nullptr);

// ---- Checks (check_options.cc) --------------------------------------------

// What the value static keeps, one row each in store_choice.cc: the value
// alone, or with `time` beside the instant it was kept.
enum class OnceStore : uint8_t { kValue, kTimedValue };

// What the checks settled, for the templates.
struct OnceCheckedOptions {
  helpers::StoredValue value;
  OnceStore store = OnceStore::kValue;
};

// Every check of the options against each other and against the function,
// in the order that decides which message the user sees; the first that
// fails ends the expansion.
Result<OnceCheckedOptions> check_options(const OnceMacroArgs& args, const TokenStream& s,
                                         const syntax::FnItem& fn, const helpers::FnAnalysis& f);

// ---- Store choice (store_choice.cc) ---------------------------------------

// The type held in the value static's lock and its first content.
Result<helpers::StoreChoice> store_choice(OnceStore store, const TokenStream& cache_value_ty);

// ---- Fragments (store_fragments.cc) ---------------------------------------

// The statement that keeps a fresh `result` in `*memoed`, by the shape of the
// return type and what the static keeps.
Result<TokenStream> set_cache_block(helpers::ValueShape shape, OnceStore store);

// The statements that return a clone of the kept value `result`, by the
// shape and `with_memoed_flag`; they end without a semicolon. With `time`
// they go inside the expiry test of gen_return_cache_block.
Result<TokenStream> return_value_block(helpers::ValueShape shape, bool with_memoed_flag);

}  // namespace memoed
