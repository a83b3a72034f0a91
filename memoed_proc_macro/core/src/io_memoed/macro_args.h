// IOMacroArgs: the options of `#[io_memoed(...)]`, one member per row of
// io_memoed/options.def, in declaration order.
#pragma once

#include <string_view>

#include "args/option_record.h"

namespace memoed {

struct IOMacroArgs {
#include "io_memoed/options.def"
  // Where each given option was written, for checks that fail because of one.
  args::OptionPlaces places{};
};

// Parses the attribute's tokens as a nested meta list and reads it. A syntax
// error is the only error returned; otherwise every reading problem is.
args::ReadResult<IOMacroArgs> read_io_macro_args(const TokenStream& attr);

// Whether the option `key` is given in `args` (args::is_given); false for a
// key it does not have. For the store table, which names options by key.
bool option_given(const IOMacroArgs& args, std::string_view key);

}  // namespace memoed
