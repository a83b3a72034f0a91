// Lexes arbitrary bytes and prints what lexed; neither may crash. A printed
// stream must lex again to the same number of tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tokens/lexer.h"
#include "tokens/literal.h"
#include "tokens/printer.h"
#include "tokens/text_arena.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Token text of this input is freed with it.
  memoed::TextArena arena;
  memoed::TextArenaScope scope(arena);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lexed = memoed::lex(text);
  if (!lexed.ok()) return 0;
  const memoed::TokenStream& s = lexed.value();
  std::string printed = memoed::print(s);
  (void)memoed::print_compact(s, 0, s.size());
  for (const memoed::Token& t : s.tokens()) {
    if (t.kind != memoed::TokenKind::kLiteral) continue;
    (void)memoed::classify_literal(t.text);
    (void)memoed::string_literal_value(t.text);
    (void)memoed::int_literal_value(t.text);
  }
  auto again = memoed::lex(printed);
  if (!again.ok() || again.value().size() != s.size()) __builtin_trap();
  return 0;
}
