// `#[memoed_impl]`: an impl block read item by item, and the expansion that
// memoizes the associated functions carrying one of the three attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/expand.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed::impl_block {

// An associated function that carries `#[memoed]`, `#[once]` or
// `#[io_memoed]`, under any path (`memoed`, `memoed::memoed`,
// `::memoed::proc_macro::memoed`).
struct MarkedFn {
  MacroKind kind = MacroKind::kMemoed;
  syntax::TokenRange attr;  // the attribute, `#` through its brackets
  syntax::TokenRange path;  // the attribute's path
  syntax::TokenRange args;  // inside its parentheses; empty without them
};

struct Item {
  syntax::TokenRange range;  // outer attributes through `;` or the body
  bool marked = false;
  MarkedFn mark;
};

// The parts of `impl<..> Trait for Type where .. { items }` that the
// expansion needs. Ranges index the item stream.
struct ImplBlock {
  syntax::TokenRange outer_attrs;
  syntax::TokenRange header;      // from the first token after the attributes to the body
  syntax::TokenRange trait_path;  // empty for an inherent impl
  syntax::TokenRange self_ty;
  uint32_t body = syntax::kNoToken;  // kOpen of the brace group
  syntax::TokenRange inner_attrs;    // `#![..]` at the start of the body
  std::vector<Item> items;
};

// Reads the item as an impl block; anything else (a trait definition
// included) is an item error at its first token, saying where the attribute
// belongs. A generic impl is an error at its generic parameters.
Result<ImplBlock> parse_impl_block(const TokenStream& s);

// The name the store static of function `fn_name` gets by default: the
// identifiers of the self type, then of the trait, then the function's name,
// joined by `_` and upper-cased (`CIRCLE_SHAPE_AREA`), so two impls with
// functions of the same name never share a store.
std::string store_name(const TokenStream& s, const ImplBlock& block, std::string_view fn_name);

// For a trait impl, what the generated associated functions' names start
// with: the trait path's identifiers in snake case, each followed by `_`
// (`shape_`); empty for an inherent impl.
std::string sibling_prefix(const TokenStream& s, const ImplBlock& block);

// The self type as the docs name it (`geo::Circle`), or `Self` when it is
// not a plain path.
std::string self_name(const TokenStream& s, const ImplBlock& block);

// The whole expansion of `#[memoed_impl]` on `item`.
Result<TokenStream> expand_memoed_impl(const TokenStream& attr, const TokenStream& item);

}  // namespace memoed::impl_block
