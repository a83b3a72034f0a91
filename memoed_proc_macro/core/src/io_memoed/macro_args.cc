/*
 * Expands the option rows twice, as a table of member pointers for the attribute reader and as a
 * lookup by key.
 */
#include "io_memoed/macro_args.h"

#include <array>

#include "args/record_reader.h"

namespace memoed {

args::ReadResult<IOMacroArgs> read_io_macro_args(const TokenStream& attr) {
#define MEMOED_OPTION(key, kind) args::kind(#key, &IOMacroArgs::key),
  return args::read_attribute(attr, std::array{
#include "io_memoed/options.def"
                                    });
}

bool option_given(const IOMacroArgs& args, std::string_view key) {
// One comparison per row, so a misspelled key in the store table still compiles and reads as not
// given.
#define MEMOED_OPTION(name, kind) \
  if (key == #name) return args::is_given(args.name);
#include "io_memoed/options.def"
  return false;
}

}  // namespace memoed
