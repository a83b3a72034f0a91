// What an `#[io_memoed]` function must return, and the type its store keeps.
#include <cstdio>

#include "io_memoed/generator.h"
#include "syntax/parser.h"
#include "tokens/compile_error.h"

namespace memoed {

namespace {

constexpr char kIOFlagMessage[] =
    "\nWhen specifying `with_memoed_flag = true`, the return type must be wrapped in "
    "`memoed::Return<T>`. \n"
    "The following return types are supported: \n"
    "|    `Result<memoed::Return<T>, E>`\n"
    "Found type: ";

constexpr char kMustReturnResults[] = "#[io_memoed] functions must return `Result`s";

// `text` as Rust's `{:?}` writes a string: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string io_debug_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

TokenStream io_copy(const TokenStream& s, syntax::TokenRange r) {
  TokenStream out;
  out.append(s, r.begin, r.end);
  return out;
}

}  // namespace

bool io_flag_refused(bool with_memoed_flag, const std::string& return_path_text) {
  // "memoed::Return" contains "Return": one substring test covers both.
  return with_memoed_flag && return_path_text.find("Return") == std::string::npos;
}

TokenStream io_flag_error(SpanId start, SpanId end, const std::string& return_type_text) {
  TokenStream out;
  append_compile_error(out, error_at(kIOFlagMessage + return_type_text + ".", start, end));
  return out;
}

Result<TokenStream> io_value_type(const TokenStream& s,
                                  const std::optional<syntax::Type>& return_type,
                                  const std::string& return_path_text,
                                  const std::string& return_type_text) {
  if (!return_type) {
    return stop(std::string(kMustReturnResults) + ", found " + io_debug_text(return_type_text));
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
  if (return_path_text.find("Return") == std::string::npos) return io_copy(s, first);

  // The wrapped form `Result<Return<T>, E>`: the value is the wrapper's own
  // first argument. A first argument that is no type (a lifetime, a const,
  // a binding) does not parse as one exactly.
  Result<syntax::Type> wrapper = syntax::parse_type(s, first);
  if (!wrapper.ok() || wrapper.value().kind != syntax::TypeKind::kPath ||
      !wrapper.value().last_segment_has_angle_args || wrapper.value().last_segment_args.empty()) {
    return stop("#[io_memoed] unable to determine cache value type, found " +
                io_debug_text(return_type_text));
  }
  return io_copy(s, wrapper.value().last_segment_args.front());
}

}  // namespace memoed
