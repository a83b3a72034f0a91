// Reading an impl block item by item, and naming the stores of its
// functions.
#include "memoed_impl/impl_block.h"

#include <string_view>

#include "tokens/unicode.h"

namespace memoed::impl_block {

namespace {

constexpr char kNotAnImpl[] = "`#[memoed_impl]` goes on an `impl` block";
constexpr char kTraitDefinition[] =
    "`#[memoed_impl]` goes on an `impl` block, not on a trait definition: a default method "
    "cannot hold a store; memoize the function in the trait's impls";
constexpr char kGenericImpl[] =
    "`#[memoed_impl]` cannot memoize the functions of a generic impl block: one store would serve "
    "every instantiation of it; memoize them in an impl for a concrete type";

bool is_outer_attr(const TokenStream& s, size_t i, size_t end) {
  return i + 1 < end && s[i].is_punct('#') && s[i + 1].is_open(Delimiter::kBracket);
}

// The `>` that closes the `<` at `open`, or `end`. A `>` after a joint `-`
// is an arrow (`Fn() -> u32` in a bound).
size_t angle_close(const TokenStream& s, size_t open, size_t end) {
  int depth = 0;
  for (size_t i = open; i < end; i = s.tree_end(i)) {
    if (s[i].is_punct('<')) ++depth;
    if (s[i].is_punct('>') && !(i > open && s[i - 1].is_punct('-') && s[i - 1].joint)) {
      if (--depth == 0) return i;
    }
  }
  return end;
}

// Which of the three attributes `#[...]` at `a` is, by the last segment of
// its path; fills `mark`.
bool read_mark(const TokenStream& s, size_t a, MarkedFn& mark) {
  const size_t open = a + 1;
  const size_t close = s.tree_end(open) - 1;
  size_t i = open + 1;
  const size_t path_begin = i;
  if (i + 1 < close && s[i].is_punct(':') && s[i + 1].is_punct(':')) i += 2;
  const Token* last = nullptr;
  while (i < close && s[i].kind == TokenKind::kIdent) {
    last = &s[i];
    ++i;
    if (i + 1 < close && s[i].is_punct(':') && s[i + 1].is_punct(':')) {
      i += 2;
      continue;
    }
    break;
  }
  if (last == nullptr || last->raw) return false;
  const size_t path_end = i;
  syntax::TokenRange args{};
  if (i < close && s[i].is_open(Delimiter::kParen)) {
    args = {static_cast<uint32_t>(i + 1), static_cast<uint32_t>(s.tree_end(i) - 1)};
    i = s.tree_end(i);
  }
  if (i != close) return false;
  if (last->text == "memoed") {
    mark.kind = MacroKind::kMemoed;
  } else if (last->text == "once") {
    mark.kind = MacroKind::kOnce;
  } else if (last->text == "io_memoed") {
    mark.kind = MacroKind::kIoMemoed;
  } else {
    return false;
  }
  mark.attr = {static_cast<uint32_t>(a), static_cast<uint32_t>(close + 1)};
  mark.path = {static_cast<uint32_t>(path_begin), static_cast<uint32_t>(path_end)};
  mark.args = args;
  return true;
}

bool is_qualifier(const Token& t) {
  return t.is_ident("default") || t.is_ident("const") || t.is_ident("async") ||
         t.is_ident("unsafe") || t.is_ident("safe") || t.is_ident("extern");
}

// One item of the body from `i`: its range, whether it is a function, and
// the first of the three attributes on it.
Result<Item> read_item(const TokenStream& s, size_t i, size_t end) {
  Item item;
  const size_t start = i;
  MarkedFn mark;
  bool has_mark = false;
  std::vector<syntax::TokenRange> marks;
  while (is_outer_attr(s, i, end)) {
    if (read_mark(s, i, mark)) {
      if (has_mark) {
        return error_at(
            "a function takes one of `#[memoed]`, `#[once]` and `#[io_memoed]`, not two", s[i].span,
            s[s.tree_end(i + 1) - 1].span);
      }
      has_mark = true;
      item.mark = mark;
    }
    i = s.tree_end(i + 1);
  }
  size_t k = i;
  if (k < end && s[k].is_ident("pub")) {
    ++k;
    if (k < end && s[k].is_open(Delimiter::kParen)) k = s.tree_end(k);
  }
  while (k < end && is_qualifier(s[k])) {
    const bool is_extern = s[k].is_ident("extern");
    ++k;
    if (is_extern && k < end && s[k].kind == TokenKind::kLiteral) ++k;
  }
  const bool is_fn = k < end && s[k].is_ident("fn");
  size_t t = i;
  while (t < end) {
    if (s[t].is_punct(';')) {
      ++t;
      break;
    }
    if (s[t].is_open(Delimiter::kBrace) && (is_fn || (t > i && s[t - 1].is_punct('!')))) {
      t = s.tree_end(t);
      break;
    }
    t = s.tree_end(t);
  }
  item.range = {static_cast<uint32_t>(start), static_cast<uint32_t>(t)};
  item.marked = is_fn && has_mark;
  return item;
}

// Lower snake case of an identifier (`HashMap` gives `hash_map`).
std::string snake(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0 && !out.empty() && out.back() != '_') out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Result<ImplBlock> parse_impl_block(const TokenStream& s) {
  ImplBlock block;
  const size_t end = s.size();
  size_t i = 0;
  while (is_outer_attr(s, i, end)) i = s.tree_end(i + 1);
  block.outer_attrs = {0, static_cast<uint32_t>(i)};
  if (i >= end) return error_at(kNotAnImpl, s.empty() ? kCallSite : s[end - 1].span);
  block.header.begin = static_cast<uint32_t>(i);
  size_t k = i;
  while (k < end &&
         (s[k].is_ident("pub") || s[k].is_ident("crate") || s[k].is_ident("unsafe") ||
          s[k].is_ident("auto") || s[k].is_ident("default") || s[k].is_open(Delimiter::kParen))) {
    k = s.tree_end(k);
  }
  if (k < end && s[k].is_ident("trait")) return error_at(kTraitDefinition, s[i].span, s[k].span);
  if (k >= end || !s[k].is_ident("impl")) return error_at(kNotAnImpl, s[i].span);
  // The body is the block's last tree.
  size_t body = end;
  for (size_t t = k; t < end; t = s.tree_end(t)) body = t;
  if (body >= end || !s[body].is_open(Delimiter::kBrace) || s.tree_end(body) != end) {
    return error_at(kNotAnImpl, s[i].span);
  }
  block.body = static_cast<uint32_t>(body);
  block.header.end = static_cast<uint32_t>(body);
  size_t p = k + 1;
  if (p < body && s[p].is_punct('<')) {
    const size_t close = angle_close(s, p, body);
    if (close > p + 1) return error_at(kGenericImpl, s[p].span, s[close < body ? close : p].span);
    p = close + 1;
  }
  if (p < body && s[p].is_ident("const")) ++p;
  if (p < body && s[p].is_punct('!')) ++p;
  // `Trait for Type where ...`: the `for` at angle depth 0 that is no
  // `for<'a>`.
  size_t for_token = body, where_token = body;
  int depth = 0;
  for (size_t t = p; t < body; t = s.tree_end(t)) {
    if (s[t].is_punct('<')) ++depth;
    if (s[t].is_punct('>') && !(s[t - 1].is_punct('-') && s[t - 1].joint)) --depth;
    if (depth != 0) continue;
    if (s[t].is_ident("for") && for_token == body && !(t + 1 < body && s[t + 1].is_punct('<'))) {
      for_token = t;
    }
    if (s[t].is_ident("where")) {
      where_token = t;
      break;
    }
  }
  if (for_token < where_token) {
    block.trait_path = {static_cast<uint32_t>(p), static_cast<uint32_t>(for_token)};
    block.self_ty = {static_cast<uint32_t>(for_token + 1), static_cast<uint32_t>(where_token)};
  } else {
    block.self_ty = {static_cast<uint32_t>(p), static_cast<uint32_t>(where_token)};
  }
  if (block.self_ty.empty()) return error_at(kNotAnImpl, s[k].span);
  // A lifetime other than `'static` in the self type is a generic
  // parameter too, elided (`'_`) or not.
  for (size_t t = block.self_ty.begin; t + 1 < block.self_ty.end; ++t) {
    if (s[t].is_punct('\'') && s[t + 1].kind == TokenKind::kIdent && !s[t + 1].is_ident("static")) {
      return error_at(kGenericImpl, s[t].span, s[t + 1].span);
    }
  }
  size_t j = body + 1;
  const size_t body_end = s.tree_end(body) - 1;
  const size_t inner_begin = j;
  while (j + 2 < body_end && s[j].is_punct('#') && s[j + 1].is_punct('!') &&
         s[j + 2].is_open(Delimiter::kBracket)) {
    j = s.tree_end(j + 2);
  }
  block.inner_attrs = {static_cast<uint32_t>(inner_begin), static_cast<uint32_t>(j)};
  while (j < body_end) {
    MEMOED_TRY(Item item, read_item(s, j, body_end));
    j = item.range.end;
    block.items.push_back(item);
  }
  return block;
}

std::string store_name(const TokenStream& s, const ImplBlock& block, std::string_view fn_name) {
  std::string name;
  auto add_idents = [&](syntax::TokenRange r) {
    for (size_t t = r.begin; t < r.end; ++t) {
      if (s[t].kind != TokenKind::kIdent) continue;
      if (!name.empty()) name += '_';
      name += s[t].text;
    }
  };
  add_idents(block.self_ty);
  add_idents(block.trait_path);
  if (!name.empty()) name += '_';
  name += fn_name;
  return to_upper(name);
}

std::string sibling_prefix(const TokenStream& s, const ImplBlock& block) {
  std::string prefix;
  for (size_t t = block.trait_path.begin; t < block.trait_path.end; ++t) {
    if (s[t].kind != TokenKind::kIdent) continue;
    prefix += snake(s[t].text);
    prefix += '_';
  }
  return prefix;
}

std::string self_name(const TokenStream& s, const ImplBlock& block) {
  std::string name;
  for (size_t t = block.self_ty.begin; t < block.self_ty.end; ++t) {
    if (s[t].kind == TokenKind::kIdent) {
      name += s[t].text;
    } else if (s[t].is_punct(':')) {
      name += ':';
    } else {
      break;
    }
  }
  return name.empty() ? "Self" : name;
}

}  // namespace memoed::impl_block
