// The byte format between the bridge and the core (see include/memoed/abi.h).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "tokens/token.h"

namespace memoed {

// Reads the bridge's flattened stream, or nullopt for a malformed one. Tokens
// get the entry index as both span and source, so anything copied from them
// goes back by reuse. (An optional rather than a Result: the wire format and
// the token model are compiled in a unit of their own, at -O1, and keep out
// <string>, the costliest header to parse; the caller writes the message.)
std::optional<TokenStream> decode_input(const uint8_t* data, size_t len);

// A single call-site token is cheaper for the compiler to take as a token
// than to lex from text; from two tokens on, text is cheaper (measured on
// #[memoed]'s output: 2 gave the fewest instructions of 1, 2, 3, 5 and 12).
inline constexpr size_t kMinTextRun = 2;

// A buffer from malloc, freed with free unless it is released to the bridge
// (whose memoed_free frees it).
class OutputBytes {
 public:
  // Throws std::bad_alloc when there is no memory.
  static OutputBytes allocate(size_t size);
  OutputBytes(OutputBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  OutputBytes& operator=(OutputBytes&&) = delete;
  ~OutputBytes() { std::free(data_); }

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  // Keeps the first `size` bytes (no more than there are).
  void shrink_to(size_t size) { size_ = size < size_ ? size : size_; }
  // Hands the buffer over; this object is then empty.
  uint8_t* release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  OutputBytes(uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t* data_;
  size_t size_;
};

// Writes `stream` for the bridge: tokens still marked with their source go
// back by reuse (a whole group at once), runs of at least `min_text_run`
// call-site tokens as source text, everything else as new tokens; a text run
// or group that was written before comes again as a repeat of the first.
OutputBytes encode_output_bytes(const TokenStream& stream, size_t min_text_run = kMinTextRun);
// The same bytes in a vector, for tests and tools.
std::vector<uint8_t> encode_output(const TokenStream& stream, size_t min_text_run = kMinTextRun);

}  // namespace memoed
