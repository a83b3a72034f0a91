#include "memoed/memoed.h"

#include "memoed/generator.h"
#include "memoed/macro_args.h"
#include "pipeline/front_half.h"

namespace memoed {

Result<TokenStream> memoed(const TokenStream& attr, const TokenStream& item) {
  auto front = front_half<MacroArgs>(read_macro_args, attr, item);
  if (auto* errors = std::get_if<TokenStream>(&front)) return std::move(*errors);
  const auto& parsed = std::get<FrontHalf<MacroArgs>>(front);
  return generate_memoed(parsed.args, item, parsed.fn);
}

}  // namespace memoed
