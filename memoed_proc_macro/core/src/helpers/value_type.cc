// The type of the values a store keeps.
#include "helpers/value_type.h"

#include "helpers/helpers.h"

namespace memoed::helpers {

// The checks go from the options to the shape of the type, and later steps rely on earlier ones:
// the type is dereferenced only once it is known to be present, and its first argument is read
// only once the list is known to hold one.
Result<TokenStream> find_value_type(bool result, bool option, const TokenStream& s,
                                    const std::optional<syntax::Type>& return_type,
                                    const TokenStream& output_ty,
                                    const args::OptionPlaces& places) {
  if (result && option) {
    return args::stop_at("the result and option attributes are mutually exclusive",
                         places.second_of({{"result"}, {"option"}}));
  }
  // Without either option the return type is not examined, so a function that returns nothing
  // passes here.
  if (!result && !option) return output_ty;
  // The return type does not fit what the option asks of it: at the option.
  const args::SpanRange at = places.item(result ? "result" : "option");
  if (!return_type) {
    return args::stop_at("function must return something for result or option attributes", at);
  }
  if (return_type->kind != syntax::TypeKind::kPath) {
    return args::stop_at("function return type too complex", at);
  }
  if (!return_type->last_segment_has_angle_args) {
    return args::stop_at("function return type has no inner type", at);
  }
  // Reached when there are angle brackets but no argument was recorded, as in `Result<>`.
  if (return_type->last_segment_args.empty()) {
    // What unwrapping the absent first argument reports.
    return args::stop_at("called `Option::unwrap()` on a `None` value", at);
  }
  // Under `result`, `Result<u32, String>` gives `u32`; the error type plays no part.
  const syntax::TokenRange first = return_type->last_segment_args.front();
  TokenStream inner;
  inner.append(s, first.begin, first.end);
  return inner;
}

Result<TokenStream> flag_checked_value_type(bool with_memoed_flag, bool result, bool option,
                                            const TokenStream& s, const syntax::Signature& sig,
                                            const OutputInfo& out,
                                            const args::OptionPlaces& places) {
  // Checked first, so a return type that fails both checks is reported for the flag alone.
  if (return_flag_refuses(with_memoed_flag, out.return_path_text)) {
    return return_flag_error(out.span_start, out.span_end, out.return_type_text);
  }
  return find_value_type(result, option, s, sig.output_type, out.output_ty, places);
}

}  // namespace memoed::helpers
