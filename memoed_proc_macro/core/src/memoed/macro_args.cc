#include "memoed/macro_args.h"

#include <array>

#include "args/record_reader.h"

namespace memoed {

args::ReadResult<MacroArgs> read_macro_args(const TokenStream& attr) {
#define MEMOED_OPTION(key, kind) args::kind(#key, &MacroArgs::key),
  return args::read_attribute(attr, std::array{
#include "memoed/options.def"
                                    });
}

}  // namespace memoed
