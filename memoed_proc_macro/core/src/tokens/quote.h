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

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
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

namespace detail {

// Collects the bindings that `bindings` is given, one argument at a time: a
// name, then its fragment. Out of line, so each call site's instantiation of
// `bindings` is only a row of calls.
class BindingsBuilder {
 public:
  explicit BindingsBuilder(size_t pairs);
  void add(std::string_view name) { name_ = name; }
  void add(TokenStream&& fragment);
  void add(const TokenStream& fragment);
  void add(std::vector<TokenStream>&& list);
  void add(const std::vector<TokenStream>& list);
  void add(const TokenStream* fragment);
  void add(const std::vector<TokenStream>* list);
  Bindings take() { return std::move(out_); }

 private:
  Bindings out_;
  std::string_view name_;
};

// Whether the arguments alternate name, fragment, name, fragment, ...
template <typename... Args>
constexpr bool names_alternate() {
  constexpr bool is_name[] = {std::is_convertible_v<Args, std::string_view>..., false};
  for (size_t i = 0; i < sizeof...(Args); ++i) {
    if (is_name[i] != (i % 2 == 0)) return false;
  }
  return true;
}

}  // namespace detail

// Builds bindings from name and fragment pairs, moving each fragment in
// (a braced list would copy every fragment once more):
// `bindings("a", std::move(a), "b", b)`. The arguments are handed over in one
// fold of plain calls: no tuple, no index sequence and no recursion, which
// each cost the compiler far more at every call site.
template <typename... Pairs>
Bindings bindings(Pairs&&... pairs) {
  static_assert(sizeof...(Pairs) % 2 == 0, "bindings takes name and fragment pairs");
  static_assert(detail::names_alternate<Pairs...>(), "bindings takes a name before each fragment");
  detail::BindingsBuilder builder(sizeof...(Pairs) / 2);
  (builder.add(std::forward<Pairs>(pairs)), ...);
  return builder.take();
}

Result<TokenStream> quote(std::string_view tmpl, const Bindings& bindings);

}  // namespace memoed
