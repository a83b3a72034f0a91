// Whole expansions from arbitrary text: the first byte picks the macro (or
// `#[memoed_impl]`, which reads the item as an impl block), the
// rest up to the first newline is the attribute's argument text, the remainder
// the item text. Both are lexed (bytes 0x01 and 0x02 making invisible groups,
// as macro_rules! fragments arrive) and handed to `expand`, which must return
// a value (tokens or a stop) for every input, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "invisible_groups.h"
#include "pipeline/expand.h"
#include "tokens/text_arena.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Token text of this input is freed with it.
  memoed::TextArena arena;
  memoed::TextArenaScope scope(arena);
  if (size == 0) return 0;
  auto kind = static_cast<memoed::MacroKind>(data[0] % 4);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t newline = text.find('\n');
  std::string_view attr = text.substr(0, newline);
  std::string_view item =
      newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  memoed::Result<memoed::TokenStream> attr_tokens = memoed::fuzz::lex_with_groups(attr);
  memoed::Result<memoed::TokenStream> item_tokens = memoed::fuzz::lex_with_groups(item);
  if (!attr_tokens.ok() || !item_tokens.ok()) return 0;
  memoed::Result<memoed::TokenStream> out =
      memoed::expand(kind, attr_tokens.value(), item_tokens.value());
  (void)out.ok();
  return 0;
}
