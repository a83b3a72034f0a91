// Keeping a fresh result and handing back the kept one.
#include "once/generator.h"

namespace memoed {

Result<TokenStream> set_cache_block(helpers::ValueShape shape, OnceStore store) {
  // With `time` the value is kept beside the instant it is stored, so its
  // lifespan starts when it is ready, not when its call began (a body that
  // takes longer than the lifespan would otherwise never be reused).
  return helpers::store_fresh_value(shape, store == OnceStore::kTimedValue
                                               ? "*memoed = ::core::option::Option::Some(("
                                                 "::memoed::web_time::Instant::now(), #copy));"
                                               : "*memoed = ::core::option::Option::Some(#copy);");
}

Result<TokenStream> return_value_block(helpers::ValueShape shape, bool with_memoed_flag) {
  return helpers::return_stored_value(shape, with_memoed_flag,
                                      "::core::clone::Clone::clone(result)");
}

}  // namespace memoed
