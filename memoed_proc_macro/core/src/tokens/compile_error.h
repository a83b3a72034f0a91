// Compile errors as output tokens.
#pragma once

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

// Appends `:: core :: compile_error ! { "message" }`: the path and `!` carry
// the diagnostic's start span, the brace group and the literal its end span.
void append_compile_error(TokenStream& out, const Diagnostic& d);

}  // namespace memoed
