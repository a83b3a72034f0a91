/*
 * Reads the attribute of `#[memoed]` through one table that ties an option's name to its MacroArgs
 * member and the kind of value it takes.
 */
#include "memoed/macro_args.h"

#include <array>

#include "args/record_reader.h"

namespace memoed {

// A new option needs a member in MacroArgs, a row here and a larger array size. `places` has no
// row because it is not an option a user can write.
args::ReadResult<MacroArgs> read_macro_args(const TokenStream& attr) {
  using M = MacroArgs;
  // Declaration order: keys are matched and suggestions tried in this order.
  static constexpr std::array<args::Field<M>, 14> kFields = {
      args::optional_text<M>("name", &M::name),
      args::flag<M>("unbound", &M::unbound),
      args::optional_size<M>("size", &M::size),
      args::optional_whole_number<M>("time", &M::time),
      args::flag<M>("time_refresh", &M::time_refresh),
      args::optional_text<M>("key", &M::key),
      args::optional_text<M>("convert", &M::convert),
      args::flag<M>("result", &M::result),
      args::flag<M>("option", &M::option),
      args::flag<M>("sync_writes", &M::sync_writes),
      args::flag<M>("with_memoed_flag", &M::with_memoed_flag),
      args::optional_text<M>("ty", &M::ty),
      args::optional_text<M>("create", &M::create),
      args::flag<M>("result_fallback", &M::result_fallback),
  };
  return args::read_attribute(attr, kFields);
}

}  // namespace memoed
