#include "memoed/memoed.h"

#include "memoed/macro_args.h"
#include "pipeline/front_half.h"

namespace memoed {

Result<TokenStream> memoed(const TokenStream& attr, const TokenStream& item) {
  auto front = front_half<MacroArgs>(read_macro_args, attr, item);
  if (auto* errors = std::get_if<TokenStream>(&front)) return std::move(*errors);
  // The memoizing generator is not written yet: the function stays as it is.
  return item;
}

}  // namespace memoed
