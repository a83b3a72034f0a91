// Naming the store static.
#include "helpers/helpers.h"
#include "tokens/unicode.h"

namespace memoed::helpers {

Result<TokenStream> static_ident(const std::optional<std::string>& name, const Token& fn_ident) {
  // A raw function name (`r#match`) is upper-cased without its `r#`, which
  // could never be part of an identifier.
  std::string text = name ? *name : to_upper(fn_ident.text);
  if (!is_identifier_text(text)) return stop("`" + text + "` is not a valid identifier");
  TokenStream out;
  out.push_ident(std::move(text), fn_ident.span);
  return out;
}

}  // namespace memoed::helpers
