#include "memoed/macro_args.h"

#include <array>

#include "args/record_reader.h"

namespace memoed {

args::ReadResult<MacroArgs> read_macro_args(const TokenStream& attr) {
  using M = MacroArgs;
  static constexpr std::array kFields = {
#define MEMOED_OPTION(key, kind) args::kind<M>(#key, &M::key),
#include "memoed/options.def"
#undef MEMOED_OPTION
  };
  return args::read_attribute(attr, kFields);
}

}  // namespace memoed
