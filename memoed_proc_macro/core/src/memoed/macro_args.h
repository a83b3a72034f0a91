// MacroArgs: the options of `#[memoed(...)]`, in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "args/option_places.h"
#include "args/read_errors.h"
#include "tokens/token.h"

namespace memoed {

struct MacroArgs {
  std::optional<std::string> name{};
  bool unbound = false;
  std::optional<uint64_t> size{};
  std::optional<uint64_t> time{};
  bool time_refresh = false;
  std::optional<std::string> key{};
  std::optional<std::string> convert{};
  bool result = false;
  bool option = false;
  bool sync_writes = false;
  bool with_memoed_flag = false;
  std::optional<std::string> ty{};
  std::optional<std::string> create{};
  bool result_fallback = false;
  // Where each given option was written, for checks that fail because of one.
  args::OptionPlaces places{};
};

// Parses the attribute's tokens as a nested meta list and reads it. A syntax
// error is the only error returned; otherwise every reading problem is.
args::ReadResult<MacroArgs> read_macro_args(const TokenStream& attr);

}  // namespace memoed
