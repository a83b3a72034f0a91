// The return-flag check: `with_memoed_flag` needs a `Return<T>` to flag.
#include "helpers/helpers.h"
#include "tokens/compile_error.h"

namespace memoed::helpers {

namespace {

constexpr char kWithCacheFlagMessage[] =
    "\nWhen specifying `with_memoed_flag = true`, the return type must be wrapped in "
    "`memoed::Return<T>`. \n"
    "The following return types are supported: \n"
    "|    `memoed::Return<T>`\n"
    "|    `std::result::Result<memoed::Return<T>, E>`\n"
    "|    `std::option::Option<memoed::Return<T>>`\n"
    "Found type: ";

}  // namespace

bool check_with_cache_flag(bool with_memoed_flag, std::string return_path_text) {
  // A plain substring test over the identifier texts, as documented.
  return with_memoed_flag && return_path_text.find("Return") == std::string::npos;
}

TokenStream with_cache_flag_error(SpanId start, SpanId end, std::string return_type_text) {
  TokenStream out;
  append_compile_error(
      out, error_at(kWithCacheFlagMessage + std::move(return_type_text) + ".", start, end));
  return out;
}

}  // namespace memoed::helpers
