// What every generator writes around a run of the function's body: the off
// switch that calls the body directly, and the watch that times a run on a
// miss and reports it to the store.
#include "helpers/helpers.h"
#include "tokens/literal.h"
#include "tokens/quote.h"

namespace memoed::helpers {

Result<TokenStream> disabled_check(const TokenStream& direct_call) {
  return quote("if ::memoed::__private::is_disabled() { return #direct_call; }",
               bindings("direct_call", &direct_call));
}

namespace {

// The store's name is the static's path, as the program's own `module_path!`
// gives it, so two functions of one name in two modules are told apart
// wherever their figures go. The static's own part is one literal, which
// the compiler takes in at once.
Result<TokenStream> store_name(const Bindings& b) {
  std::string ident;
  for (const Binding& binding : b) {
    const TokenStream* single = binding.single();
    if (binding.name == "cache_ident" && single != nullptr && single->size() == 1) {
      ident = (*single)[0].text;
    }
  }
  TokenStream part = literal_fragment(string_literal("::" + ident));
  return quote("::core::concat!(::core::module_path!(), #part)", bindings("part", &part));
}

}  // namespace

Result<TokenStream> load_watch_start(const Bindings& b) {
  MEMOED_TRY(TokenStream name, store_name(b));
  Bindings with_name = b;
  with_name.push_back({"store_name", &name});
  return quote(
      "__memoed_load = ::memoed::__private::LoadWatch::start(#store_name, "
      "#report_unfinished);",
      with_name);
}

Result<TokenStream> load_watch_start_locked(const Bindings& b) {
  MEMOED_TRY(TokenStream name, store_name(b));
  Bindings with_name = b;
  with_name.push_back({"store_name", &name});
  return quote("__memoed_load = ::memoed::__private::watch_locked(&#cache_ident, #store_name);",
               with_name);
}

Result<TokenStream> load_watch_start_io(const Bindings& b) {
  MEMOED_TRY(TokenStream name, store_name(b));
  Bindings with_name = b;
  with_name.push_back({"store_name", &name});
  return quote("__memoed_load = ::memoed::__private::watch_io(#io_store, #store_name);", with_name);
}

std::string_view stored_condition(ValueShape shape) {
  // Under `result` and `option` only an `Ok` or a `Some` is stored.
  constexpr std::string_view kStored[] = {
      "true",
      "::core::result::Result::is_ok(&result)",
      "::core::option::Option::is_some(&result)",
  };
  return kStored[static_cast<size_t>(shape)];
}

Result<TokenStream> load_watch_finish(ValueShape shape) {
  std::string text = "let __memoed_load = __memoed_load.finish(";
  text.append(stored_condition(shape)).append(");");
  return quote(text, {});
}

}  // namespace memoed::helpers
