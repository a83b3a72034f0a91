// The checks of the return type behind flag_checked_value_type (helpers.h):
// the return flag's, then the stored value type's.
#pragma once

#include <optional>
#include <string>

#include "args/option_places.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed::helpers {

// The stored value type: `output_ty` itself, or the first generic argument of
// the return type under `result` or `option`. `s` is the item's stream, which
// `return_type` points into.
Result<TokenStream> find_value_type(bool result, bool option, const TokenStream& s,
                                    const std::optional<syntax::Type>& return_type,
                                    const TokenStream& output_ty,
                                    const args::OptionPlaces& places = {});

// Whether `with_memoed_flag` refuses the return type: the flag is set and the
// return path text does not mention `Return`.
bool return_flag_refuses(bool with_memoed_flag, const std::string& return_path_text);

// The generation error for a refused return type: one compile error covering
// it, saying which return types the return flag supports.
Diagnostic return_flag_error(SpanId start, SpanId end, std::string return_type_text);

}  // namespace memoed::helpers
