#include "io_memoed/macro_args.h"

#include <array>

#include "args/record_reader.h"

namespace memoed {

args::ReadResult<IOMacroArgs> read_io_macro_args(const TokenStream& attr) {
  using I = IOMacroArgs;
  static constexpr std::array kFields = {
#define MEMOED_OPTION(key, kind) args::kind<I>(#key, &I::key),
#include "io_memoed/options.def"
#undef MEMOED_OPTION
  };
  return args::read_attribute(attr, kFields);
}

bool option_given(const IOMacroArgs& args, std::string_view key) {
#define MEMOED_OPTION(name, kind) \
  if (key == #name) return args::is_given(args.name);
#include "io_memoed/options.def"
#undef MEMOED_OPTION
  return false;
}

}  // namespace memoed
