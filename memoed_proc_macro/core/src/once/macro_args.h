// OnceMacroArgs: the options of `#[once(...)]`, in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "args/option_places.h"
#include "args/read_errors.h"
#include "tokens/token.h"

namespace memoed {

struct OnceMacroArgs {
  std::optional<std::string> name{};
  std::optional<uint64_t> time{};
  bool sync_writes = false;
  bool result = false;
  bool option = false;
  bool with_memoed_flag = false;
  // Where each given option was written, for checks that fail because of one.
  args::OptionPlaces places{};
};

args::ReadResult<OnceMacroArgs> read_once_macro_args(const TokenStream& attr);

}  // namespace memoed
