#include "pipeline/expand.h"

#include "io_memoed/generator.h"
#include "memoed/generator.h"
#include "once/generator.h"
#include "pipeline/front_half.h"
#include "tokens/compile_error.h"

namespace memoed {

namespace {

// The front half, then the macro's generator. A generation error (a failure
// that is not a stop) is the macro's whole output, as one compile error.
template <class Record, class Reader, class Generator>
Result<TokenStream> run(Reader read, Generator generate, const TokenStream& attr,
                        const TokenStream& item) {
  FrontHalfResult<Record> front = front_half<Record>(read, attr, item);
  if (!front.ok()) return std::move(front).error();
  Result<TokenStream> out = generate(front.value().args, item, front.value().fn);
  if (out.ok() || out.error().stop) return out;
  TokenStream error;
  append_compile_error(error, out.error());
  return error;
}

}  // namespace

Result<TokenStream> expand(MacroKind kind, const TokenStream& attr, const TokenStream& item) {
  switch (kind) {
    case MacroKind::kMemoed:
      return run<MacroArgs>(read_macro_args, generate_memoed, attr, item);
    case MacroKind::kOnce:
      return run<OnceMacroArgs>(read_once_macro_args, generate_once, attr, item);
    case MacroKind::kIoMemoed:
      return run<IOMacroArgs>(read_io_macro_args, generate_io_memoed, attr, item);
  }
  return stop("memoed: unknown macro kind");
}

}  // namespace memoed
