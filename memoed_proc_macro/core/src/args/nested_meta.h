// The option list inside an attribute's parentheses, as nested meta items.
//
// `#[memoed(size = 100, result, "x")]` holds three items: a name-value item,
// a word item and a literal item. Items point into the TokenStream they were
// parsed from by token index; that stream must outlive them.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed::args {

using syntax::TokenRange;

// A bare literal item such as `"text"`, `42` or `true`.
struct LiteralItem {
  uint32_t token = 0;  // the literal (or the `true`/`false` identifier)
};

// The key alone: `result`.
struct WordForm {};
// The key and a delimited group: `result(...)`, `result[...]`, `result{...}`.
// The group's contents are kept as tokens; they are parsed only on demand.
struct ListForm {
  uint32_t group = 0;  // the group's kOpen
};
// The key, `=` and one expression: `size = 100`.
struct NameValueForm {
  syntax::Expr value;
};

using MetaForm = std::variant<WordForm, ListForm, NameValueForm>;

// A key followed by one of the three forms.
struct MetaItem {
  std::vector<uint32_t> segments;  // the key's identifier tokens, in order
  bool leading_colon = false;      // the key starts with `::`
  std::string key_text;            // segments joined with "::", raw ones as `r#x`
  MetaForm form;
};

struct NestedMeta {
  std::variant<LiteralItem, MetaItem> item;
  TokenRange range;  // the item's tokens, the separating comma excluded
};

// Parses tokens [range.begin, range.end) of `s`, which must hold whole trees,
// as a comma-separated list of nested meta items with an optional trailing
// comma. The first syntax error ends parsing and is the only one reported.
Result<std::vector<NestedMeta>> parse_nested_list(const TokenStream& s, TokenRange range);

}  // namespace memoed::args
