// The pieces of the `#[once]` generator, in the order it runs them.
#pragma once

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

// The type held in the value static's lock and its first content.
struct OnceStoreChoice {
  TokenStream cache_ty;
  TokenStream cache_create;
};

// What the checks settled, for the templates.
struct OnceCheckedOptions {
  TokenStream cache_value_ty;
  TokenStream cache_ident;
  OnceStoreChoice store;
};

// Every check of the options against each other and against the function,
// in the order that decides which message the user sees; the first that
// fails ends the expansion. Takes `f`'s output type.
Result<OnceCheckedOptions> check_options(const OnceMacroArgs& args, const TokenStream& s,
                                         const syntax::FnItem& fn, helpers::FnAnalysis& f);

// The kept value alone, or with `time` beside the instant its call began.
Result<OnceStoreChoice> select_store(const OnceMacroArgs& args, const TokenStream& cache_value_ty);

// The statement that keeps a fresh `result` in `*memoed`, chosen by
// `result`, `option` and `time`.
Result<TokenStream> set_cache_block(const OnceMacroArgs& args);

// The statements that return a clone of the kept value `result`, chosen by
// `result`, `option` and `with_memoed_flag`; they end without a semicolon.
// With `time` they go inside the expiry test of gen_return_cache_block.
Result<TokenStream> return_value_block(const OnceMacroArgs& args);

}  // namespace memoed
