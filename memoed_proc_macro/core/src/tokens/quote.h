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
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

// A placeholder name (a string literal in the generators) and its fragment:
// a single stream or a list of them, owned, or borrowed (`{"name", &fragment}`)
// from a caller that keeps it alive and unchanged while the bindings are used.
//
// Its constructors and destructor are out of line, like TokenStream's: the
// generators make a binding at nearly every step.
struct Binding {
  Binding(std::string_view n, TokenStream fragment);
  Binding(std::string_view n, std::vector<TokenStream> list);
  Binding(std::string_view n, const TokenStream* fragment);
  Binding(std::string_view n, const std::vector<TokenStream>* list);
  Binding(const Binding& other);
  Binding(Binding&& other) noexcept;
  Binding& operator=(const Binding& other);
  Binding& operator=(Binding&& other) noexcept;
  ~Binding();

  // The fragment when it is a single stream, else null.
  const TokenStream* single() const {
    return kind_ == Kind::kOwnedSingle ? &owned_single_ : borrowed_single_;
  }
  // The fragment when it is a list, else null.
  const std::vector<TokenStream>* list() const {
    return kind_ == Kind::kOwnedList ? &owned_list_ : borrowed_list_;
  }

  std::string_view name;

 private:
  // Plain members rather than a std::variant, whose machinery cost more
  // compile time than anything else in the generators.
  enum class Kind : uint8_t { kBorrowed, kOwnedSingle, kOwnedList };
  Kind kind_ = Kind::kBorrowed;
  TokenStream owned_single_;
  std::vector<TokenStream> owned_list_;
  const TokenStream* borrowed_single_ = nullptr;
  const std::vector<TokenStream>* borrowed_list_ = nullptr;
};

using Bindings = std::vector<Binding>;

// Builds bindings from name and fragment pairs, moving each fragment in
// (a braced list would copy every fragment once more):
// `bindings("a", std::move(a), "b", b)`. The pairs are taken in one fold, not
// by recursion, which instantiated a function per remaining pair.
template <typename... Pairs>
Bindings bindings(Pairs&&... pairs) {
  static_assert(sizeof...(Pairs) % 2 == 0, "bindings takes name and fragment pairs");
  Bindings out;
  // Generators add more bindings one by one: room for them saves moving
  // every fragment a few times.
  out.reserve(std::max<size_t>(sizeof...(pairs) / 2, 24));
  auto args = std::forward_as_tuple(std::forward<Pairs>(pairs)...);
  [&]<size_t... I>(std::index_sequence<I...>) {
    (out.emplace_back(
         std::string_view(std::get<2 * I>(args)),
         std::forward<std::tuple_element_t<2 * I + 1, decltype(args)>>(std::get<2 * I + 1>(args))),
     ...);
  }
  (std::make_index_sequence<sizeof...(Pairs) / 2>{});
  return out;
}

Result<TokenStream> quote(std::string_view tmpl, const Bindings& bindings);

}  // namespace memoed
