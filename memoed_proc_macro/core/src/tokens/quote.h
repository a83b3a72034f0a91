// Building token streams from templates.
//
// A template is Rust source with placeholders: `#name` stands for the
// fragment bound to `name`; `#(...),*` repeats the enclosed tokens once per
// element of the list fragments named inside (all of the same length),
// separated by commas, and `#(...)*` does the same without a separator.
// Template tokens carry the call-site span; fragments keep their own tokens.
// An unbound name or an uneven repetition is a stop naming the template.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.h"
#include "tokens/token.h"

namespace memoed {

struct Binding {
  std::string name;
  std::variant<TokenStream, std::vector<TokenStream>> value;
};

using Bindings = std::vector<Binding>;

Result<TokenStream> quote(std::string_view tmpl, const Bindings& bindings);

}  // namespace memoed
