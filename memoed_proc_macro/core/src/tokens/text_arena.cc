#include "tokens/text_arena.h"

#include <cstring>

namespace memoed {
namespace {

// One expansion stores a few hundred bytes; a first block of this size
// usually holds all of them.
constexpr size_t kBlockSize = 4096;

TextArena*& current_arena() {
  thread_local TextArena fallback;
  thread_local TextArena* current = &fallback;
  return current;
}

}  // namespace

std::string_view TextArena::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > left_) {
    size_t size = text.size() > kBlockSize ? text.size() : kBlockSize;
    // The slot first: if allocating the block then throws, the slot holds
    // null, and no block is ever left without an owner.
    blocks_.push_back(nullptr);
    blocks_.back() = new char[size];
    next_ = blocks_.back();
    left_ = size;
  }
  char* copy = next_;
  std::memcpy(copy, text.data(), text.size());
  next_ += text.size();
  left_ -= text.size();
  return {copy, text.size()};
}

TextArena::~TextArena() {
  for (char* block : blocks_) delete[] block;
}

TextArenaScope::TextArenaScope(TextArena& arena) : previous_(current_arena()) {
  current_arena() = &arena;
}

TextArenaScope::~TextArenaScope() { current_arena() = previous_; }

std::string_view store_text(std::string_view text) { return current_arena()->store(text); }

}  // namespace memoed
