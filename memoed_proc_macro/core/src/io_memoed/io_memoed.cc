/*
 * Runs the front half over the attribute and the item, then hands the parsed options and function
 * to the generator. A front-half error is returned unchanged, before any generation starts.
 */
#include "io_memoed/io_memoed.h"

#include "io_memoed/generator.h"
#include "io_memoed/io_macro_args.h"
#include "pipeline/front_half.h"

namespace memoed {

Result<TokenStream> io_memoed(const TokenStream& attr, const TokenStream& item) {
  auto front = front_half<IOMacroArgs>(read_io_macro_args, attr, item);
  if (!front.ok()) return std::move(front).error();
  const auto& parsed = front.value();
  return generate_io_memoed(parsed.args, item, parsed.fn);
}

}  // namespace memoed
