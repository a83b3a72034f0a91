// Building token streams from templates.
//
// A template is Rust source with placeholders: `#name` stands for the
// fragment bound to `name`; `#(...),*` repeats the enclosed tokens once per
// element of the list fragments named inside (all of the same length),
// separated by commas, and `#(...)*` does the same without a separator.
// Any other single punct may stand in for the comma (`#(...);*`). A `#` not
// followed by an identifier or `(` is a literal `#` (as in `#[doc = #text]`).
// Inside a repetition, list fragments are taken in step and single fragments
// are repeated each time. Template tokens carry the call-site span; fragments
// keep their own tokens (and `source`). A template punct directly before a
// placeholder is made non-joint so it cannot fuse with the fragment.
// An unbound name, a list outside a repetition or an uneven repetition is a
// stop naming the placeholder and the start of the template.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

// A placeholder name (a string literal in the generators) and its fragment:
// a single stream or a list of them, owned, or borrowed (`{"name", &fragment}`)
// from a caller that keeps it alive and unchanged while the bindings are used.
struct Binding {
  Binding(std::string_view n, TokenStream fragment) : name(n), value(std::move(fragment)) {}
  Binding(std::string_view n, std::vector<TokenStream> list) : name(n), value(std::move(list)) {}
  Binding(std::string_view n, const TokenStream* fragment) : name(n), value(fragment) {}
  Binding(std::string_view n, const std::vector<TokenStream>* list) : name(n), value(list) {}

  // The fragment when it is a single stream, else null.
  const TokenStream* single() const {
    if (const auto* owned = std::get_if<TokenStream>(&value)) return owned;
    if (const auto* borrowed = std::get_if<const TokenStream*>(&value)) return *borrowed;
    return nullptr;
  }
  // The fragment when it is a list, else null.
  const std::vector<TokenStream>* list() const {
    if (const auto* owned = std::get_if<std::vector<TokenStream>>(&value)) return owned;
    if (const auto* borrowed = std::get_if<const std::vector<TokenStream>*>(&value)) {
      return *borrowed;
    }
    return nullptr;
  }

  std::string_view name;
  std::variant<TokenStream, std::vector<TokenStream>, const TokenStream*,
               const std::vector<TokenStream>*>
      value;
};

using Bindings = std::vector<Binding>;

// Builds bindings from name and fragment pairs, moving each fragment in
// (a braced list would copy every fragment once more):
// `bindings("a", std::move(a), "b", b)`.
inline void bind_into(Bindings&) {}
template <typename Fragment, typename... Rest>
void bind_into(Bindings& out, std::string_view name, Fragment&& fragment, Rest&&... rest) {
  out.push_back(Binding{name, std::forward<Fragment>(fragment)});
  bind_into(out, std::forward<Rest>(rest)...);
}
template <typename... Pairs>
Bindings bindings(Pairs&&... pairs) {
  Bindings out;
  // Generators add more bindings one by one: room for them saves moving
  // every fragment a few times.
  out.reserve(std::max<size_t>(sizeof...(pairs) / 2, 24));
  bind_into(out, std::forward<Pairs>(pairs)...);
  return out;
}

Result<TokenStream> quote(std::string_view tmpl, const Bindings& bindings);

}  // namespace memoed
