#include "pipeline/expand.h"

#include "io_memoed/io_memoed.h"
#include "memoed/memoed.h"
#include "once/once.h"

namespace memoed {

Result<TokenStream> expand(MacroKind kind, const TokenStream& attr, const TokenStream& item) {
  switch (kind) {
    case MacroKind::kMemoed:
      return memoed(attr, item);
    case MacroKind::kOnce:
      return once(attr, item);
    case MacroKind::kIoMemoed:
      return io_memoed(attr, item);
  }
  return stop("memoed: unknown macro kind");
}

}  // namespace memoed
