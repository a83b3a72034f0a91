#include "tokens/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace memoed {
namespace {

// The first block holds a small expansion; each further block doubles, up
// to kMaxBlockSize, so a large one needs few blocks.
constexpr size_t kFirstBlockSize = 16 * 1024;
constexpr size_t kMaxBlockSize = 1024 * 1024;

Arena*& current() {
  thread_local Arena fallback;
  thread_local Arena* arena = &fallback;
  return arena;
}

}  // namespace

void Arena::add_block(size_t at_least) {
  next_block_size_ = std::clamp(next_block_size_ * 2, kFirstBlockSize, kMaxBlockSize);
  size_t size = std::max(next_block_size_, at_least);
  size_t units = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  blocks_.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(units));
  next_ = reinterpret_cast<char*>(blocks_.back().get());
  left_ = units * sizeof(std::max_align_t);
}

void* Arena::allocate(size_t size, size_t align) {
  size_t padding = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
  if (left_ < padding || left_ - padding < size) {
    // A new block starts aligned for anything.
    add_block(size);
    padding = 0;
  }
  char* at = next_ + padding;
  next_ = at + size;
  left_ -= padding + size;
  return at;
}

std::string_view Arena::store(std::string_view text) {
  if (text.empty()) return {};
  char* copy = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

ArenaScope::ArenaScope(Arena& arena) : previous_(current()) { current() = &arena; }

ArenaScope::~ArenaScope() { current() = previous_; }

Arena& current_arena() { return *current(); }

}  // namespace memoed
