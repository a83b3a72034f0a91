/*
 * Runs the front half on attribute and item, then hands the parsed options and function to
 * generate_memoed; a front-half failure ends it early.
 */
#include "memoed/memoed.h"

#include "memoed/generator.h"
#include "memoed/macro_args.h"
#include "pipeline/front_half.h"

namespace memoed {

Result<TokenStream> memoed(const TokenStream& attr, const TokenStream& item) {
  auto front = front_half<MacroArgs>(read_macro_args, attr, item);
  if (!front.ok()) return std::move(front).error();
  const auto& parsed = front.value();
  return generate_memoed(parsed.args, item, parsed.fn);
}

}  // namespace memoed
