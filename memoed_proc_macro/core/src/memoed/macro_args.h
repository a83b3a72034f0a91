// MacroArgs: the options of `#[memoed(...)]`, one member per row of
// memoed/options.def, in declaration order.
#pragma once

#include "args/option_places.h"
#include "args/option_types.h"
#include "args/read_errors.h"
#include "tokens/token.h"

namespace memoed {

struct MacroArgs {
#define MEMOED_OPTION(key, kind) args::option_type::kind key{};
#include "memoed/options.def"
#undef MEMOED_OPTION
  // Where each given option was written, for checks that fail because of one.
  args::OptionPlaces places{};
};

// Parses the attribute's tokens as a nested meta list and reads it. A syntax
// error is the only error returned; otherwise every reading problem is.
args::ReadResult<MacroArgs> read_macro_args(const TokenStream& attr);

}  // namespace memoed
