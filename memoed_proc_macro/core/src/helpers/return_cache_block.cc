// The expiry test around the statements that hand back a stored value.
#include "helpers/helpers.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed::helpers {

Result<TokenStream> gen_return_cache_block(std::optional<uint64_t> time,
                                           TokenStream return_cache_block) {
  if (!time) return return_cache_block;
  return quote(
      "let ( created_sec , result ) = result ; "
      "if now . duration_since ( * created_sec ) . as_secs ( ) < #time { #return_cache_block }",
      {{"time", literal_fragment(int_literal(*time, "u64"))},
       {"return_cache_block", std::move(return_cache_block)}});
}

}  // namespace memoed::helpers
