// Storing a fresh result and handing back a stored one.
#include "memoed/generator.h"

namespace memoed {

Result<TokenStream> set_cache_block(helpers::ValueShape shape, bool sharded) {
  // A sharded store's part guard is the store itself; a mutex guard derefs
  // to it.
  return helpers::store_fresh_value(
      shape, sharded ? "::memoed::Memoed::cache_set(&mut cache, key, #copy);"
                     : "::memoed::Memoed::cache_set(&mut *cache, key, #copy);");
}

Result<TokenStream> return_cache_block(helpers::ValueShape shape, bool with_memoed_flag) {
  // A stored value goes back as an owned copy; an unflagged `Option` as a
  // clone of the value.
  return helpers::return_stored_value(shape, with_memoed_flag,
                                      with_memoed_flag || shape != helpers::ValueShape::kOption
                                          ? "::std::borrow::ToOwned::to_owned(result)"
                                          : "::core::clone::Clone::clone(result)");
}

}  // namespace memoed
