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

Result<TokenStream> flag_checked_value_type(bool with_memoed_flag, bool result, bool option,
                                            const TokenStream& s, const syntax::Signature& sig,
                                            OutputInfo& out) {
  if (with_cache_flag_refuses(with_memoed_flag, out.return_path_text)) {
    return with_cache_flag_error(out.span_start, out.span_end, out.return_type_text);
  }
  return find_value_type(result, option, s, sig.output_type, std::move(out.output_ty));
}

}  // namespace memoed::helpers
