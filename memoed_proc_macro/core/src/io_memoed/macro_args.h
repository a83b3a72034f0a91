// IOMacroArgs: the options of `#[io_memoed(...)]`, in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "args/option_places.h"
#include "args/read_errors.h"
#include "tokens/token.h"

namespace memoed {

struct IOMacroArgs {
  std::string map_error{};  // required
  bool disk = false;
  std::optional<std::string> disk_dir{};
  bool redis = false;
  std::optional<std::string> cache_prefix_block{};
  std::optional<std::string> name{};
  std::optional<uint64_t> time{};
  std::optional<bool> time_refresh{};
  std::optional<std::string> key{};
  std::optional<std::string> convert{};
  bool with_memoed_flag = false;
  std::optional<std::string> ty{};
  std::optional<std::string> create{};
  std::optional<bool> sync_to_disk_on_cache_change{};
  std::optional<std::string> connection_config{};
  // Where each given option was written, for checks that fail because of one.
  args::OptionPlaces places{};
};

args::ReadResult<IOMacroArgs> read_io_macro_args(const TokenStream& attr);

}  // namespace memoed
