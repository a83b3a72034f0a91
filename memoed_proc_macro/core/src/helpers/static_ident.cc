// Naming the store static.
#include "helpers/helpers.h"
#include "tokens/unicode.h"

namespace memoed::helpers {

namespace {

// A name quoted in a message: at most 40 bytes of it, cut at a character
// boundary, so a page of text given as `name` does not fill the screen.
std::string name_excerpt(const std::string& text) {
  constexpr size_t kMax = 40;
  if (text.size() <= kMax) return text;
  size_t end = kMax;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

}  // namespace

Result<TokenStream> static_ident(const std::optional<std::string>& name, const Token& fn_ident,
                                 const args::OptionPlaces& places) {
  // A raw function name (`r#match`) is upper-cased without its `r#`, which
  // could never be part of an identifier.
  std::string text = name ? *name : to_upper(fn_ident.text);
  if (!is_identifier_text(text)) {
    return args::stop_at(concat({"`", name_excerpt(text), "` is not a valid identifier"}),
                         places.value("name"));
  }
  TokenStream out;
  out.push_ident(std::move(text), fn_ident.span);
  return out;
}

}  // namespace memoed::helpers
