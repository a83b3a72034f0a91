/*
 * Expands once/options.def into one reader per option, each bound to its OnceMacroArgs member, and
 * runs them over the attribute.
 */
#include "once/macro_args.h"

#include <array>

#include "args/record_reader.h"

namespace memoed {

args::ReadResult<OnceMacroArgs> read_once_macro_args(const TokenStream& attr) {
#define MEMOED_OPTION(key, kind) args::kind(#key, &OnceMacroArgs::key),
  return args::read_attribute(attr, std::array{
#include "once/options.def"
                                    });
}

}  // namespace memoed
