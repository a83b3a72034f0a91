#include "abi/repeats.h"

namespace memoed {
namespace {

bool same_token(const Token& a, const Token& b) {
  return a.kind == b.kind && a.delim == b.delim && a.raw == b.raw && a.joint == b.joint &&
         a.opaque == b.opaque && a.punct == b.punct && a.span == b.span && a.source == b.source &&
         a.close_offset == b.close_offset && a.text == b.text;
}

}  // namespace

// A handful of runs and groups per expansion: a linear search is cheapest.
std::optional<uint32_t> Repeats::find_run(std::string_view text) const {
  for (const Run& run : runs_) {
    if (run.text == text) return run.entry;
  }
  return std::nullopt;
}

void Repeats::add_run(std::string_view text, uint32_t entry) { runs_.push_back({text, entry}); }

std::optional<uint32_t> Repeats::find_group(const TokenStream& stream, size_t open) const {
  const size_t size = stream[open].close_offset + 1;
  for (const Group& group : groups_) {
    if (stream[group.open].close_offset + 1 != size) continue;
    bool same = true;
    for (size_t k = 0; same && k < size; ++k)
      same = same_token(stream[group.open + k], stream[open + k]);
    if (same) return group.entry;
  }
  return std::nullopt;
}

void Repeats::add_group(size_t open, uint32_t entry) { groups_.push_back({open, entry}); }

}  // namespace memoed
