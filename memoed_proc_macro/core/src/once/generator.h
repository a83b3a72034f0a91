// The pieces of the `#[once]` generator, in the order it runs them.
#pragma once

#include "once/once_macro_args.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed {

// The whole expansion of one function item `fn` parsed from `s`: the value
// static, the memoized function and the priming function, the return-flag
// compile error, or a stop.
Result<TokenStream> generate_once(const OnceMacroArgs& args, const TokenStream& s,
                                  const syntax::FnItem& fn);

// The statement that keeps a fresh `result` in `*memoed`, chosen by
// `result`, `option` and `time`.
Result<TokenStream> once_set_cache_block(const OnceMacroArgs& args);

// The statements that return a clone of the kept value `result`, chosen by
// `result`, `option` and `with_memoed_flag`; they end without a semicolon.
Result<TokenStream> once_return_value_block(const OnceMacroArgs& args);

}  // namespace memoed
