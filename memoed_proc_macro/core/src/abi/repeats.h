// Finding pieces of output that were written before.
//
// Generated code repeats itself: the priming function does what the memoized
// one does, argument lists and lock statements come back. The bridge builds a
// repeated text run or group once and hands out clones of it, which costs the
// compiler a fraction of lexing or assembling it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tokens/token.h"

namespace memoed {

class Repeats {
 public:
  Repeats() {
    runs_.reserve(32);
    groups_.reserve(32);
  }

  // The entry of an earlier text run of exactly the tokens [begin, end) of
  // `stream`; it is looked for before the run is written.
  std::optional<uint32_t> find_run(const TokenStream& stream, size_t begin, size_t end) const;
  // Remembers the text run of tokens [begin, end), written as entry `entry`.
  void add_run(size_t begin, size_t end, uint32_t entry);

  // The entry of an earlier group with exactly the tokens of the group that
  // opens at `open` in `stream` (spans and sources included).
  std::optional<uint32_t> find_group(const TokenStream& stream, size_t open) const;
  // Remembers the group that opens at `open`, written from entry `entry` on.
  void add_group(size_t open, uint32_t entry);

 private:
  struct Run {
    size_t begin;
    size_t end;
    uint32_t entry;
  };
  struct Group {
    size_t open;
    uint32_t entry;
  };
  std::vector<Run> runs_;
  std::vector<Group> groups_;
};

}  // namespace memoed
