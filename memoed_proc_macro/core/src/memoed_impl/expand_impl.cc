// `#[memoed_impl]`: each marked function of the block goes through its
// macro's generator in method form; the stores go beside the block.
#include <optional>
#include <string>
#include <string_view>

#include "helpers/helpers.h"
#include "memoed_impl/impl_block.h"
#include "syntax/parser.h"
#include "tokens/compile_error.h"
#include "tokens/literal.h"

namespace memoed::impl_block {

namespace {

// Whether the tree at `i` holds the identifier `Self` anywhere.
bool mentions_self(const TokenStream& s, size_t i) {
  for (size_t t = i; t < s.tree_end(i); ++t) {
    if (s[t].is_ident("Self")) return true;
  }
  return false;
}

// The function item without its marking attribute, `Self` replaced by the
// self type outside the body: the store's key and value types are written
// beside the block, where `Self` means nothing. In a block that is not
// generic the two name the same type.
TokenStream method_item(const TokenStream& s, const ImplBlock& block, const Item& item) {
  TokenStream out;
  const size_t body = [&] {
    size_t last = item.range.begin;
    for (size_t t = item.range.begin; t < item.range.end; t = s.tree_end(t)) last = t;
    return last;
  }();
  for (size_t t = item.range.begin; t < item.range.end;) {
    if (t == item.mark.attr.begin) {
      t = item.mark.attr.end;
      continue;
    }
    if (t == body || (s[t].kind == TokenKind::kOpen && !mentions_self(s, t))) {
      out.append(s, t, s.tree_end(t));
      t = s.tree_end(t);
      continue;
    }
    if (s[t].kind == TokenKind::kOpen) {
      out.open(s[t].delim, s[t].span);
    } else if (s[t].kind == TokenKind::kClose) {
      out.close();
    } else if (s[t].is_ident("Self")) {
      out.append(s, block.self_ty.begin, block.self_ty.end);
    } else {
      out.append(s, t, t + 1);
    }
    ++t;
  }
  return out;
}

// The block's `#[cfg(..)]` attributes, which the items beside it need too.
TokenStream cfg_attrs(const TokenStream& s, const ImplBlock& block) {
  TokenStream out;
  for (size_t a = block.outer_attrs.begin; a < block.outer_attrs.end; a = s.tree_end(a + 1)) {
    if (a + 2 < s.size() && s[a + 2].is_ident("cfg")) out.append(s, a, s.tree_end(a + 1));
  }
  return out;
}

// The name token of the function item `it`, or nullptr for another item.
const Token* fn_name(const TokenStream& s, const Item& it) {
  for (size_t t = it.range.begin; t + 1 < it.range.end; t = s.tree_end(t)) {
    if (s[t].is_punct('#') && s[t + 1].is_open(Delimiter::kBracket)) {
      t = t + 1;  // the attribute's brackets are skipped next
      continue;
    }
    if (s[t].is_ident("fn") && s[t + 1].kind == TokenKind::kIdent) return &s[t + 1];
  }
  return nullptr;
}

// The attribute of `it` with the marker for arguments. It stays on the
// function so its path resolves (an import of it is used); the marker makes
// it hand the function back as it is.
void append_expanded_marker(TokenStream& out, const TokenStream& s, const Item& it) {
  out.append(s, it.mark.attr.begin, it.mark.attr.begin + 1);
  TokenStream inside;
  inside.append(s, it.mark.path.begin, it.mark.path.end);
  TokenStream marker;
  marker.push_ident("__memoed_impl_expanded");
  inside.push_group(Delimiter::kParen, marker);
  out.push_group(Delimiter::kBracket, inside, s[it.mark.attr.begin + 1].span);
}

// The function as written, its attribute made inert.
void append_unmarked(TokenStream& out, const TokenStream& s, const Item& it) {
  out.append(s, it.range.begin, it.mark.attr.begin);
  append_expanded_marker(out, s, it);
  out.append(s, it.mark.attr.end, it.range.end);
}

constexpr std::string_view kMacroNames[] = {"memoed", "once", "io_memoed"};

// An item of the block named like a function the expansion adds for `it`
// (`f_no_cache`, `f_prime_cache`): one error at that item's name.
std::optional<Diagnostic> generated_name_clash(const TokenStream& s, const ImplBlock& block,
                                               const Item& it, const std::string& prefix) {
  const Token* name = fn_name(s, it);
  if (name == nullptr) return std::nullopt;
  for (const Item& other : block.items) {
    const Token* other_name = fn_name(s, other);
    if (other_name == nullptr || other_name->raw) continue;
    for (std::string_view suffix : {"_no_cache", "_prime_cache"}) {
      const std::string generated = concat({prefix, name->text, suffix});
      if (other_name->text != generated) continue;
      return error_at(concat({"`", generated, "` is also the name of the function that `#[",
                              kMacroNames[static_cast<int>(it.mark.kind)], "]` writes for `",
                              name->text, "`; rename one of them"}),
                      other_name->span);
    }
  }
  return std::nullopt;
}

// The helper trait of a trait impl's generated functions: the identifiers
// of the self type and the trait, each capitalised, then `Memoed`
// (`CircleShapeMemoed`).
std::string helper_trait_name(const TokenStream& s, const ImplBlock& block) {
  std::string name;
  auto add = [&](syntax::TokenRange r) {
    for (size_t t = r.begin; t < r.end; ++t) {
      if (s[t].kind != TokenKind::kIdent) continue;
      std::string part(s[t].text);
      if (!part.empty() && part[0] >= 'a' && part[0] <= 'z') part[0] = part[0] - 'a' + 'A';
      for (char& c : part) {
        if (c == '_') c = 'X';
      }
      name += part;
    }
  };
  add(block.self_ty);
  add(block.trait_path);
  return name + "Memoed";
}

// The declarations of the functions in `items`: each function with its
// body replaced by `;`.
TokenStream declarations(const TokenStream& items) {
  TokenStream out;
  size_t start = 0;
  for (size_t t = 0; t < items.size(); t = items.tree_end(t)) {
    if (items[t].is_open(Delimiter::kBracket) && t > 0 && items[t - 1].is_punct('#')) continue;
    if (!items[t].is_open(Delimiter::kBrace)) continue;
    out.append(items, start, t);
    out.push_punct(';');
    start = items.tree_end(t);
  }
  return out;
}

}  // namespace

Result<TokenStream> expand_memoed_impl(const TokenStream& attr, const TokenStream& item) {
  if (!attr.empty()) {
    TokenStream out;
    append_compile_error(out, error_at("`#[memoed_impl]` takes no options: write them on the "
                                       "functions' own attributes",
                                       attr[0].span, attr[attr.size() - 1].span));
    return out;
  }
  Result<ImplBlock> parsed = parse_impl_block(item);
  if (!parsed.ok()) {
    TokenStream out;
    append_compile_error(out, parsed.error());
    return out;
  }
  const ImplBlock& block = parsed.value();
  const TokenStream& s = item;
  const bool in_trait_impl = !block.trait_path.empty();
  const TokenStream cfgs = cfg_attrs(s, block);

  TokenStream beside;    // the stores, and errors about single functions
  TokenStream body;      // the block's new contents
  TokenStream siblings;  // a trait impl's generated functions
  body.append(s, block.inner_attrs.begin, block.inner_attrs.end);
  for (const Item& it : block.items) {
    if (!it.marked) {
      body.append(s, it.range.begin, it.range.end);
      continue;
    }
    if (std::optional<Diagnostic> clash =
            generated_name_clash(s, block, it, sibling_prefix(s, block))) {
      append_compile_error(beside, *clash);
      append_unmarked(body, s, it);
      continue;
    }
    TokenStream fn_tokens = method_item(s, block, it);
    TokenStream attr_tokens;
    if (!it.mark.args.empty()) attr_tokens.append(s, it.mark.args.begin, it.mark.args.end);
    helpers::MethodContext method;
    method.self_ty.append(s, block.self_ty.begin, block.self_ty.end);
    method.in_trait_impl = in_trait_impl;
    method.sibling_prefix = sibling_prefix(s, block);
    method.self_name = self_name(s, block);
    const SpanId attr_start = s[it.mark.attr.begin].span;
    const SpanId attr_end = s[it.mark.attr.end - 1].span;
    Result<TokenStream, MethodErrors> expanded = expand_method(
        it.mark.kind, attr_tokens, fn_tokens, method,
        [&](std::string_view fn_name) { return store_name(s, block, fn_name); }, attr_start,
        attr_end);
    if (!expanded.ok()) {
      // The error stands alone: the function stays as written, without the
      // attribute, so calls of it draw no errors of their own.
      beside.append(expanded.error().tokens);
      append_unmarked(body, s, it);
      continue;
    }
    beside.append(cfgs);
    beside.append(method.module_items);
    append_expanded_marker(body, s, it);
    body.append(expanded.value());
    if (in_trait_impl) {
      siblings.append(method.sibling_items);
    } else {
      body.append(method.sibling_items);
    }
  }

  TokenStream out;
  out.append(beside);
  out.append(s, block.outer_attrs.begin, block.outer_attrs.end);
  out.append(s, block.header.begin, block.header.end);
  out.push_group(Delimiter::kBrace, body, s[block.body].span);
  if (!siblings.empty()) {
    // A trait of their own holds them, which any self type can implement
    // (an inherent impl could not be written for a type of another crate).
    TokenStream helper;
    helper.push_ident(helper_trait_name(s, block), s[block.self_ty.begin].span);
    out.append(cfgs);
    TokenStream trait_doc;
    trait_doc.push_literal(string_literal(
        concat({"The functions `#[memoed_impl]` adds for the memoized functions of the impl of `",
                self_name(s, block), "`."})));
    TokenStream doc_inside;
    doc_inside.push_ident("doc");
    doc_inside.push_punct('=');
    doc_inside.append(trait_doc);
    out.push_punct('#');
    out.push_group(Delimiter::kBracket, doc_inside);
    out.push_punct('#');
    TokenStream allow;
    allow.push_ident("allow");
    TokenStream dead;
    dead.push_ident("dead_code");
    allow.push_group(Delimiter::kParen, dead);
    out.push_group(Delimiter::kBracket, allow);
    out.push_ident("trait");
    out.append(helper);
    out.push_group(Delimiter::kBrace, declarations(siblings));
    out.append(cfgs);
    out.push_ident("impl");
    out.append(helper);
    out.push_ident("for");
    out.append(s, block.self_ty.begin, block.self_ty.end);
    out.push_group(Delimiter::kBrace, siblings);
  }
  return out;
}

}  // namespace memoed::impl_block
