#include "once/macro_args.h"

#include <array>

#include "args/record_reader.h"

namespace memoed {

args::ReadResult<OnceMacroArgs> read_once_macro_args(const TokenStream& attr) {
  using O = OnceMacroArgs;
  // Declaration order: keys are matched and suggestions tried in this order.
  static constexpr std::array<args::Field<O>, 6> kFields = {
      args::optional_text<O>("name", &O::name),
      args::optional_whole_number<O>("time", &O::time),
      args::flag<O>("sync_writes", &O::sync_writes),
      args::flag<O>("result", &O::result),
      args::flag<O>("option", &O::option),
      args::flag<O>("with_memoed_flag", &O::with_memoed_flag),
  };
  return args::read_attribute(attr, kFields);
}

}  // namespace memoed
