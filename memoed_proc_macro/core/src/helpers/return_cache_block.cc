// The expiry test around the statements that hand back a stored value.
#include "helpers/helpers.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed::helpers {

Result<TokenStream> gen_return_cache_block(std::optional<uint64_t> time,
                                           TokenStream return_cache_block) {
  if (!time) return return_cache_block;
  TokenStream time_lit;
  time_lit.push_literal(int_literal(*time, "u64"));
  return quote(
      "let ( created_sec , result ) = result ; "
      "if now . duration_since ( * created_sec ) . as_secs ( ) < #time { #return_cache_block }",
      {{"time", std::move(time_lit)}, {"return_cache_block", std::move(return_cache_block)}});
}

}  // namespace memoed::helpers
