/*
 * Remembers text runs and groups by token position and output entry, then finds repeats by
 * comparing tokens. Positions mean something only in the stream they came from, so each call must
 * pass that same stream, unchanged. encode_output_bytes adds a piece only after a search for it
 * fails.
 */
#include "abi/repeats.h"

namespace memoed {
namespace {

// Spans and sources must match too, because a repeat brings back the earlier piece with its own.
bool same_token(const Token& a, const Token& b) {
  return a.kind == b.kind && a.delim == b.delim && a.raw == b.raw && a.joint == b.joint &&
         a.opaque == b.opaque && a.punct == b.punct && a.span == b.span && a.source == b.source &&
         a.close_offset == b.close_offset && a.text == b.text;
}

bool same_tokens(const TokenStream& stream, size_t a, size_t b, size_t size) {
  for (size_t k = 0; k < size; ++k) {
    if (!same_token(stream[a + k], stream[b + k])) return false;
  }
  return true;
}

}  // namespace

// A handful of runs and groups per expansion: a linear search is cheapest.
std::optional<uint32_t> Repeats::find_run(const TokenStream& stream, size_t begin,
                                          size_t end) const {
  for (const Run& run : runs_) {
    if (run.end - run.begin == end - begin && same_tokens(stream, run.begin, begin, end - begin)) {
      return run.entry;
    }
  }
  return std::nullopt;
}

void Repeats::add_run(size_t begin, size_t end, uint32_t entry) {
  runs_.push_back({begin, end, entry});
}

std::optional<uint32_t> Repeats::find_group(const TokenStream& stream, size_t open) const {
  // close_offset counts from the open token: an open at 5 with offset 3 covers tokens 5 to 8, size
  // 4.
  const size_t size = stream[open].close_offset + 1;
  for (const Group& group : groups_) {
    if (stream[group.open].close_offset + 1 != size) continue;
    if (same_tokens(stream, group.open, open, size)) return group.entry;
  }
  return std::nullopt;
}

void Repeats::add_group(size_t open, uint32_t entry) { groups_.push_back({open, entry}); }

}  // namespace memoed
