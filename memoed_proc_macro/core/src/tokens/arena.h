// Memory for the tokens of one expansion.
//
// Tokens are copied many times on their way through the templates, so they
// hold their text as a view and stay trivially copyable, and token streams
// keep their tokens in arena memory: both are made and dropped by the hundred
// per expansion, and the allocator's bookkeeping cost more than the copying.
// Every text a token views and every stream's storage comes from the Arena
// current on this thread when it was made. An arena frees everything at once
// when it is destroyed, so every token and stream using it must be gone by
// then: memoed_expand opens one arena per call and lets nothing of the call
// outlive it. Code that runs outside any scope (tests, tools) uses the
// thread's fallback arena, which lives as long as the thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace memoed {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `size` bytes aligned to `align` (a power of two up to
  // alignof(std::max_align_t)), valid as long as the arena.
  void* allocate(size_t size, size_t align);
  // A copy of `text` that stays valid as long as the arena.
  std::string_view store(std::string_view text);

 private:
  void add_block(size_t at_least);

  std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
  size_t next_block_size_ = 0;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// Makes `arena` the current one on this thread until the scope ends, then
// restores the one before it.
class ArenaScope {
 public:
  explicit ArenaScope(Arena& arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  Arena* previous_;
};

Arena& current_arena();

// Copies `text` into the current arena.
inline std::string_view store_text(std::string_view text) { return current_arena().store(text); }

// A standard allocator over the current arena. Memory is given back only
// when the arena goes, so deallocate does nothing.
template <typename T>
struct ArenaAllocator {
  using value_type = T;

  ArenaAllocator() = default;
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>&) {}  // NOLINT: converting, as allocators must

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(current_arena().allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T*, size_t) {}

  template <typename U>
  bool operator==(const ArenaAllocator<U>&) const {
    return true;
  }
};

template <typename T>
using ArenaVector = std::vector<T, ArenaAllocator<T>>;

}  // namespace memoed
