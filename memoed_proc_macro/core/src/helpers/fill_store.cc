// Filling a store's row.
#include "helpers/helpers.h"

namespace memoed::helpers {

Result<StoreChoice> fill_store(const StoreTemplates& row, const Bindings& b) {
  StoreChoice choice;
  // The type is quoted first, so its error is the one returned when both templates fail.
  MEMOED_TRY(choice.cache_ty, quote(row.cache_ty, b));
  MEMOED_TRY(choice.cache_create, quote(row.cache_create, b));
  return choice;
}

}  // namespace memoed::helpers
