// OnceMacroArgs: the options of `#[once(...)]`, one member per row of
// once/options.def, in declaration order.
#pragma once

#include "args/option_record.h"

namespace memoed {

struct OnceMacroArgs {
#include "once/options.def"
  // Where each given option was written, for checks that fail because of one.
  args::OptionPlaces places{};
};

// Parses the attribute's tokens as a nested meta list and reads it. A syntax
// error is the only error returned; otherwise every reading problem is.
args::ReadResult<OnceMacroArgs> read_once_macro_args(const TokenStream& attr);

}  // namespace memoed
