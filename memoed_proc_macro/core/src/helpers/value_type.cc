// The type of the values a store keeps.
#include "helpers/helpers.h"

namespace memoed::helpers {

Result<TokenStream> find_value_type(bool result, bool option, const TokenStream& s,
                                    const std::optional<syntax::Type>& return_type,
                                    TokenStream output_ty) {
  if (result && option) return stop("the result and option attributes are mutually exclusive");
  if (!result && !option) return output_ty;
  if (!return_type) return stop("function must return something for result or option attributes");
  if (return_type->kind != syntax::TypeKind::kPath) return stop("function return type too complex");
  if (!return_type->last_segment_has_angle_args) {
    return stop("function return type has no inner type");
  }
  if (return_type->last_segment_args.empty()) {
    // What unwrapping the absent first argument reports.
    return stop("called `Option::unwrap()` on a `None` value");
  }
  const syntax::TokenRange first = return_type->last_segment_args.front();
  TokenStream inner;
  inner.append(s, first.begin, first.end);
  return inner;
}

}  // namespace memoed::helpers
