// The generic parameter list of a signature, as the inner function writes it.
#include <vector>

#include "helpers/helpers.h"
#include "helpers/signature.h"

namespace memoed::helpers {

namespace {

// Whether the parameter in [begin, end) is a lifetime, attributes skipped and
// invisible groups (a macro's `$l:lifetime`) looked into.
bool is_lifetime_param(const TokenStream& s, size_t begin, size_t end) {
  size_t i = begin;
  // An attribute is `#` and a bracket group, and tree_end gives the index just past that group, so
  // `#[cfg(x)] 'a` is judged by its `'a`. A range that runs out here or below counts as no
  // lifetime.
  while (i < end && s[i].is_punct('#') && i + 1 < end && s[i + 1].is_open(Delimiter::kBracket)) {
    i = s.tree_end(i + 1);
  }
  while (i < end && s[i].is_open(Delimiter::kNone)) ++i;
  return i < end && s[i].is_punct('\'');
}

// The parameters of a signature's generic list, each as its range.
std::vector<syntax::TokenRange> split_params(const TokenStream& s, const syntax::Signature& sig) {
  // The range includes the outer `<` and `>`, so callers must first check that it holds at least
  // two tokens. For `<>` the two bounds meet and the result is empty.
  size_t inner_begin = sig.generics.begin + 1;
  size_t inner_end = sig.generics.end - 1;
  // Split at the commas outside nested angle brackets. `<` and `>` are plain
  // puncts, so depth is counted by hand; the `>` of `->` closes nothing.
  std::vector<syntax::TokenRange> params;
  int depth = 0;
  size_t start = inner_begin;
  // Stepping by tree_end jumps over whole groups, so the comma in `T: Tr<(A, B)>` is never looked
  // at.
  for (size_t i = inner_begin; i < inner_end; i = s.tree_end(i)) {
    const Token& t = s[i];
    if (t.is_punct('<')) {
      ++depth;
    } else if (t.is_punct('>')) {
      // In `T: Tr<fn() -> A, B>` the arrow's `>` would otherwise bring depth back to 0, and the
      // comma before `B` would cut the parameter in two.
      bool arrow = i > inner_begin && s[i - 1].is_punct('-') && s[i - 1].joint;
      if (!arrow && depth > 0) --depth;
    } else if (t.is_punct(',') && depth == 0) {
      if (i > start) params.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(i)});
      start = i + 1;
    }
  }
  // The last parameter has no comma to end it. After a trailing comma, as in `<T,>`, start equals
  // inner_end and nothing is added.
  if (inner_end > start) {
    params.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(inner_end)});
  }
  return params;
}

}  // namespace

TokenStream generic_params(const TokenStream& s, const syntax::Signature& sig) {
  TokenStream out;
  if (sig.generics.end - sig.generics.begin < 2) return out;
  std::vector<syntax::TokenRange> params = split_params(s, sig);
  if (params.empty()) return out;

  // Rust wants lifetimes ahead of type and const parameters. A list that already complies is
  // copied whole, while `<T, 'a>` is rebuilt as `<'a, T>`.
  bool in_order = true;
  bool seen_other = false;
  for (const syntax::TokenRange& p : params) {
    bool lifetime = is_lifetime_param(s, p.begin, p.end);
    if (lifetime && seen_other) in_order = false;
    if (!lifetime) seen_other = true;
  }
  if (in_order) {
    out.append(s, sig.generics.begin, sig.generics.end);
    return out;
  }
  out.push_punct('<');
  bool first = true;
  // Pass 0 takes the lifetimes and pass 1 the rest, each in source order, so the positions still
  // match the arguments generic_args writes.
  for (int pass = 0; pass < 2; ++pass) {
    for (const syntax::TokenRange& p : params) {
      if (is_lifetime_param(s, p.begin, p.end) != (pass == 0)) continue;
      if (!first) out.push_punct(',');
      first = false;
      out.append(s, p.begin, p.end);
    }
  }
  out.push_punct('>');
  return out;
}

TokenStream lifetime_params(const TokenStream& s, const syntax::Signature& sig) {
  TokenStream lifetimes;
  if (sig.generics.end - sig.generics.begin < 2) return lifetimes;
  for (const syntax::TokenRange& p : split_params(s, sig)) {
    if (!is_lifetime_param(s, p.begin, p.end)) continue;
    if (!lifetimes.empty()) lifetimes.push_punct(',');
    lifetimes.append(s, p.begin, p.end);
  }
  // A list such as `<T>` gives nothing at all, not an empty `<>`.
  if (lifetimes.empty()) return lifetimes;
  TokenStream out;
  out.push_punct('<');
  out.append(lifetimes);
  out.push_punct('>');
  return out;
}

TokenStream generic_args(const TokenStream& s, const syntax::Signature& sig) {
  TokenStream args;
  if (sig.generics.end - sig.generics.begin < 2) return args;
  for (const syntax::Param& p : sig.params) {
    // Going token by token, not by tree_end, also finds an `impl` nested inside a group, as in
    // `(u8, impl Tr)`.
    for (size_t i = p.type.range.begin; i < p.type.range.end; ++i) {
      if (s[i].is_ident("impl")) return args;  // no explicit arguments then
    }
  }
  for (const syntax::TokenRange& p : split_params(s, sig)) {
    if (is_lifetime_param(s, p.begin, p.end)) continue;
    size_t i = p.begin;
    while (i < p.end && s[i].is_punct('#') && i + 1 < p.end &&
           s[i + 1].is_open(Delimiter::kBracket)) {
      i = s.tree_end(i + 1);
    }
    while (i < p.end && s[i].is_open(Delimiter::kNone)) ++i;
    if (i < p.end && s[i].is_ident("const")) ++i;
    while (i < p.end && s[i].is_open(Delimiter::kNone)) ++i;
    // Arguments match by position, so one parameter without a plain name drops the whole list
    // instead of shortening it.
    if (i >= p.end || s[i].kind != TokenKind::kIdent) return TokenStream();
    if (!args.empty()) args.push_punct(',');
    args.append(s, i, i + 1);
  }
  if (args.empty()) return args;
  TokenStream out;
  // In an expression a bare `<` would read as less-than, hence the leading `::`. `<'a, T: Clone,
  // const N: usize>` ends up as `::<T, N>`.
  out.push_puncts("::");
  out.push_punct('<');
  out.append(args);
  out.push_punct('>');
  return out;
}

}  // namespace memoed::helpers
