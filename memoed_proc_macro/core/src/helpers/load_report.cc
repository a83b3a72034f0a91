// What every generator writes around a run of the function's body: the off
// switch that calls the body directly, and the watch that times a run on a
// miss and reports it to the store.
#include "helpers/helpers.h"
#include "tokens/quote.h"

namespace memoed::helpers {

Result<TokenStream> disabled_check(const TokenStream& direct_call) {
  return quote("if ::memoed::__private::is_disabled() { return #direct_call; }",
               bindings("direct_call", &direct_call));
}

Result<TokenStream> load_watch_start(const Bindings& b) {
  // The store's name is the static's path, as the program's own
  // `module_path!` gives it, so two functions of one name in two modules
  // are told apart wherever their figures go.
  return quote(
      "__memoed_load = ::memoed::__private::LoadWatch::start(::core::concat!(::core::module_path!"
      "(), \"::\", ::core::stringify!(#cache_ident)), #report_unfinished);",
      b);
}

Result<TokenStream> load_watch_finish(ValueShape shape) {
  // Under `result` and `option` only an `Ok` or a `Some` is stored.
  constexpr std::string_view kStored[] = {
      "true",
      "::core::result::Result::is_ok(&result)",
      "::core::option::Option::is_some(&result)",
  };
  const std::string_view stored = kStored[static_cast<size_t>(shape)];
  std::string text = "let __memoed_load = __memoed_load.finish(";
  text.append(stored).append(");");
  return quote(text, {});
}

}  // namespace memoed::helpers
