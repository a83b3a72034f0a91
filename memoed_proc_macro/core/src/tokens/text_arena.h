// Storage for the text of tokens.
//
// Tokens are copied many times on their way through the templates, so they
// hold their text as a view and stay trivially copyable. Every text a token
// views is stored in a TextArena: the one current on this thread when the
// token was made. An arena hands out stable copies and frees them all at once
// when it is destroyed, so every token viewing it must be gone by then:
// memoed_expand opens one arena per call and lets nothing of the call outlive
// it. Code that runs outside any scope (tests, tools) stores into a thread's
// fallback arena, which lives as long as the thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace memoed {

class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();

  // A copy of `text` that stays valid as long as the arena.
  std::string_view store(std::string_view text);

 private:
  // Blocks from new[], uninitialised: each is written before it is read.
  std::vector<char*> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// Makes `arena` the current one on this thread until the scope ends, then
// restores the one before it.
class TextArenaScope {
 public:
  explicit TextArenaScope(TextArena& arena);
  ~TextArenaScope();
  TextArenaScope(const TextArenaScope&) = delete;
  TextArenaScope& operator=(const TextArenaScope&) = delete;

 private:
  TextArena* previous_;
};

// Copies `text` into the current arena.
std::string_view store_text(std::string_view text);

}  // namespace memoed
