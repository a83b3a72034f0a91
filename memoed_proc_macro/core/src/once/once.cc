/*
 * Runs the front half on attribute and item, then hands the parsed options and function to
 * generate_once; a front-half failure ends it early.
 */
#include "once/once.h"

#include "once/generator.h"
#include "once/once_macro_args.h"
#include "pipeline/front_half.h"

namespace memoed {

Result<TokenStream> once(const TokenStream& attr, const TokenStream& item) {
  auto front = front_half<OnceMacroArgs>(read_once_macro_args, attr, item);
  if (!front.ok()) return std::move(front).error();
  const auto& parsed = front.value();
  return generate_once(parsed.args, item, parsed.fn);
}

}  // namespace memoed
