// What an `#[io_memoed]` function must return, and the type its store keeps.
#include "io_memoed/generator.h"
#include "syntax/parser.h"
#include "tokens/literal.h"

namespace memoed {

namespace {

constexpr char kIOFlagMessage[] =
    "\nWhen specifying `with_memoed_flag = true`, the return type must be wrapped in "
    "`memoed::Return<T>`. \n"
    "The following return types are supported: \n"
    "|    `Result<memoed::Return<T>, E>`\n"
    "Found type: ";

constexpr char kMustReturnResults[] = "#[io_memoed] functions must return `Result`s";

// Whether the last segment of path type `t` is `Return`, written with or
// without its generic arguments (`Return<T>`, `memoed::Return::<T>`, `Return`).
bool is_return_wrapper(const TokenStream& s, const syntax::Type& t) {
  if (t.kind != syntax::TypeKind::kPath || t.range.empty()) return false;
  size_t last = t.range.end - 1;
  if (t.last_segment_has_angle_args) {
    // Back from the `<` (or `::<`) that opens the arguments to the name.
    size_t open =
        t.last_segment_args.empty() ? t.range.end - 2 : t.last_segment_args.front().begin - 1;
    if (open < t.range.begin + 1) return false;
    last = open - 1;
    if (last > t.range.begin + 1 && s[last].is_punct(':') && s[last - 1].is_punct(':')) last -= 2;
  }
  return s[last].is_ident("Return");
}

}  // namespace

Diagnostic io_flag_error(SpanId start, SpanId end, const std::string& return_type_text) {
  return error_at(concat({kIOFlagMessage, return_type_text, "."}), start, end);
}

Result<TokenStream> io_value_type(const TokenStream& s,
                                  const std::optional<syntax::Type>& return_type,
                                  const std::string& return_path_text,
                                  const std::string& return_type_text) {
  if (!return_type) {
    return stop(concat({kMustReturnResults, ", found ", string_literal(return_type_text)}));
  }
  if (return_type->kind != syntax::TypeKind::kPath) {
    return stop("function return type too complex, #[io_memoed] functions must return `Result`s");
  }
  if (!return_type->last_segment_has_angle_args) return stop(kMustReturnResults);
  if (return_type->last_segment_args.empty()) {
    // What unwrapping the absent first argument reports.
    return stop("called `Option::unwrap()` on a `None` value");
  }
  const syntax::TokenRange first = return_type->last_segment_args.front();
  if (!helpers::mentions_return(return_path_text)) return helpers::copy_range(s, first);

  // The wrapped form `Result<Return<T>, E>`: the value is the wrapper's own
  // first argument. Only the wrapper itself, a path whose last segment is
  // `Return`, means the flag: `Result<MyReturn, E>` and `Result<u32,
  // ReturnError>` keep their first argument. A first argument that is no
  // type (a lifetime, a const, a binding) does not parse as one exactly.
  const bool is_type = !s[first.begin].is_punct('\'');
  Result<syntax::Type> wrapper = syntax::parse_type(s, first);
  if (is_type && wrapper.ok() && !is_return_wrapper(s, wrapper.value())) {
    return helpers::copy_range(s, first);
  }
  if (!is_type || !wrapper.ok() || !wrapper.value().last_segment_has_angle_args ||
      wrapper.value().last_segment_args.empty()) {
    return stop(concat({"#[io_memoed] unable to determine cache value type, found ",
                        string_literal(return_type_text)}));
  }
  return helpers::copy_range(s, wrapper.value().last_segment_args.front());
}

}  // namespace memoed
