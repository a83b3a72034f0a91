// Attribute reading from arbitrary text: the input is lexed as an attribute's
// argument list (bytes 0x01 and 0x02 making invisible groups, as `$m:meta`
// fragments arrive), every token given its index as span, and read by the three
// record readers. Each must return a record or diagnostics whose spans are
// tokens of the input (or the call site), ordered first to last. The input
// split at its first newline also feeds the similarity measure, which must
// stay within [0, 1] and be 1 for equal strings.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "args/jaro_winkler.h"
#include "invisible_groups.h"
#include "io_memoed/macro_args.h"
#include "memoed/macro_args.h"
#include "once/macro_args.h"
#include "tokens/lexer.h"
#include "tokens/text_arena.h"

namespace {

bool span_ok(memoed::SpanId span, size_t size) { return span == memoed::kCallSite || span < size; }

template <class Record>
void check(const memoed::args::ReadResult<Record>& result, size_t size) {
  if (result.ok()) return;
  const std::vector<memoed::Diagnostic>& errors = result.error();
  if (errors.empty()) __builtin_trap();
  for (const memoed::Diagnostic& d : errors) {
    if (d.message.empty() || !span_ok(d.start, size) || !span_ok(d.end, size)) __builtin_trap();
    if (d.start != memoed::kCallSite && d.end != memoed::kCallSite && d.start > d.end) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Token text of this input is freed with it.
  memoed::TextArena arena;
  memoed::TextArenaScope scope(arena);
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const size_t newline = text.find('\n');
  if (newline != std::string_view::npos) {
    const std::string_view a = text.substr(0, newline);
    const std::string_view b = text.substr(newline + 1);
    const double score = memoed::args::jaro_winkler(a, b);
    if (!(score >= 0.0 && score <= 1.0)) __builtin_trap();
    if (memoed::args::jaro_winkler(a, a) != 1.0) __builtin_trap();
  }

  memoed::Result<memoed::TokenStream> lexed = memoed::fuzz::lex_with_groups(text);
  if (!lexed.ok()) return 0;
  const memoed::TokenStream& attr = lexed.value();
  check(memoed::read_macro_args(attr), attr.size());
  check(memoed::read_once_macro_args(attr), attr.size());
  check(memoed::read_io_macro_args(attr), attr.size());
  return 0;
}
