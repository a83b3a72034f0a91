// The option list inside an attribute's parentheses, as nested meta items.
//
// `#[memoed(size = 100, result, "x")]` holds three items: a name-value item,
// a word item and a literal item. Items point into the TokenStream they were
// parsed from by token index; that stream must outlive them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed::args {

using syntax::TokenRange;

// What follows a key.
enum class MetaForm : uint8_t {
  // Nothing: `result`.
  kWord,
  // A delimited group: `result(...)`, `result[...]`, `result{...}`. The
  // group's contents are kept as tokens; they are parsed only on demand.
  kList,
  // `=` and one expression: `size = 100`.
  kNameValue,
};

// A key followed by one of the three forms. (A tag and plain members rather
// than std::variant, whose header and machinery cost compile time in every
// unit this is built in.)
struct MetaItem {
  std::vector<uint32_t> segments;  // the key's identifier tokens, in order
  bool leading_colon = false;      // the key starts with `::`
  std::string key_text;            // segments joined with "::", raw ones as `r#x`
  MetaForm form = MetaForm::kWord;
  uint32_t group = 0;  // kList: the group's kOpen
  syntax::Expr value;  // kNameValue: the expression
};

// A bare literal item such as `"text"`, `42` or `true`, or a meta item.
struct NestedMeta {
  bool is_literal = false;
  uint32_t literal = 0;  // the literal (or the `true`/`false` identifier)
  MetaItem meta;         // the item when it is not a literal
  TokenRange range;      // the item's tokens, the separating comma excluded
};

// Parses tokens [range.begin, range.end) of `s`, which must hold whole trees,
// as a comma-separated list of nested meta items with an optional trailing
// comma. The first syntax error ends parsing and is the only one reported.
Result<std::vector<NestedMeta>> parse_nested_list(const TokenStream& s, TokenRange range);

}  // namespace memoed::args
