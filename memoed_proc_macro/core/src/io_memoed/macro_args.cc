/*
 * Turns the attribute's tokens into an `IOMacroArgs` through a table that ties each option name to
 * a member and to the kind of value it takes; the reader is driven by that table alone.
 */
#include "io_memoed/macro_args.h"

#include <array>

#include "args/record_reader.h"

namespace memoed {

// A new option needs a member, a row here and a larger array size. A `flag` row fills a plain
// bool, so leaving it out equals `false`; an `optional_flag` row keeps the two apart, and the
// store choice relies on that for `time_refresh`.
args::ReadResult<IOMacroArgs> read_io_macro_args(const TokenStream& attr) {
  using I = IOMacroArgs;
  // Declaration order: keys are matched and suggestions tried in this order.
  static constexpr std::array<args::Field<I>, 15> kFields = {
      args::required_text<I>("map_error", &I::map_error),
      args::flag<I>("disk", &I::disk),
      args::optional_text<I>("disk_dir", &I::disk_dir),
      args::flag<I>("redis", &I::redis),
      args::optional_text<I>("cache_prefix_block", &I::cache_prefix_block),
      args::optional_text<I>("name", &I::name),
      args::optional_whole_number<I>("time", &I::time),
      args::optional_flag<I>("time_refresh", &I::time_refresh),
      args::optional_text<I>("key", &I::key),
      args::optional_text<I>("convert", &I::convert),
      args::flag<I>("with_memoed_flag", &I::with_memoed_flag),
      args::optional_text<I>("ty", &I::ty),
      args::optional_text<I>("create", &I::create),
      args::optional_flag<I>("sync_to_disk_on_cache_change", &I::sync_to_disk_on_cache_change),
      args::optional_text<I>("connection_config", &I::connection_config),
  };
  return args::read_attribute(attr, kFields);
}

}  // namespace memoed
