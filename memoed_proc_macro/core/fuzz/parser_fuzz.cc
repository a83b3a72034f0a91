// libFuzzer target: lexes the input (bytes 0x01 and 0x02 making invisible
// groups) and runs every parser entry point on it, on the whole stream and on
// the contents of its first group.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "invisible_groups.h"
#include "syntax/parser.h"
#include "tokens/printer.h"
#include "tokens/text_arena.h"

namespace {

void run_all(const memoed::TokenStream& s, memoed::syntax::TokenRange range) {
  using namespace memoed::syntax;
  (void)parse_type(s, range);
  (void)parse_pattern(s, range);
  (void)parse_expr(s, range);
  auto prefix = parse_expr_prefix(s, range);
  if (prefix.ok() && prefix.value().range.end > range.end) __builtin_trap();
  auto block = parse_block(s, range);
  if (block.ok()) {
    for (const Stmt& st : block.value().stmts) {
      if (st.range.end > range.end) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Token text of this input is freed with it.
  memoed::TextArena arena;
  memoed::TextArenaScope scope(arena);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lexed = memoed::fuzz::lex_with_groups(text);
  if (!lexed.ok()) return 0;
  const memoed::TokenStream& s = lexed.value();
  auto item = memoed::syntax::parse_fn_item(s);
  if (item.ok()) {
    const auto& sig = item.value().sig;
    (void)memoed::print(s, sig.range.begin, sig.range.end);
    for (const auto& p : sig.params) (void)memoed::print(s, p.range.begin, p.range.end);
  }
  (void)memoed::syntax::parse_fn_decl(s);
  run_all(s, memoed::syntax::whole(s));
  if (!s.empty() && s[0].kind == memoed::TokenKind::kOpen) {
    uint32_t close = s[0].close_offset;
    run_all(s, memoed::syntax::TokenRange{1, close});
  }
  return 0;
}
