#include "once/macro_args.h"

#include <array>

#include "args/record_reader.h"

namespace memoed {

args::ReadResult<OnceMacroArgs> read_once_macro_args(const TokenStream& attr) {
  using O = OnceMacroArgs;
  static constexpr std::array kFields = {
#define MEMOED_OPTION(key, kind) args::kind<O>(#key, &O::key),
#include "once/options.def"
#undef MEMOED_OPTION
  };
  return args::read_attribute(attr, kFields);
}

}  // namespace memoed
