// The return-flag check: `with_memoed_flag` needs a `Return<T>` to flag.
#include "helpers/helpers.h"
#include "helpers/value_type.h"

namespace memoed::helpers {

namespace {

// The text ends in `Found type: ` because return_flag_error appends the type and a full stop
// straight after it.
constexpr char kWithCacheFlagMessage[] =
    "\nWhen specifying `with_memoed_flag = true`, the return type must be wrapped in "
    "`memoed::Return<T>`. \n"
    "The following return types are supported: \n"
    "|    `memoed::Return<T>`\n"
    "|    `std::result::Result<memoed::Return<T>, E>`\n"
    "|    `std::option::Option<memoed::Return<T>>`\n"
    "Found type: ";

}  // namespace

bool mentions_return(const std::string& return_path_text) {
  // A case-sensitive substring test: `Return` counts wherever it stands in the text, also inside a
  // longer name, and an empty text does not match.
  return return_path_text.find("Return") != std::string::npos;
}

bool return_flag_refuses(bool with_memoed_flag, const std::string& return_path_text) {
  // With the flag off the text is not searched.
  return with_memoed_flag && !mentions_return(return_path_text);
}

Diagnostic return_flag_error(SpanId start, SpanId end, std::string return_type_text) {
  return error_at(kWithCacheFlagMessage + std::move(return_type_text) + ".", start, end);
}

}  // namespace memoed::helpers
