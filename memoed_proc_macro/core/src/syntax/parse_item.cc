// Function items: attributes, visibility, signature, parameters, body.
#include "syntax/parser_cursor.h"

namespace memoed::syntax::detail {

// Reads one function, with or without a body, and records where its parts lie as token indices and
// ranges. parse_fn sets the order: attributes, visibility, signature, then a body or `;`. Each
// step leaves the shared cursor on the token where the next one starts, so the steps cannot be
// reordered. Parameter patterns and types are handed to the pattern and type productions, while
// the body is stepped over as one group. A failing step returns its error at once, with the cursor
// left where it stopped.
Result<std::vector<Attribute>> Parser::parse_outer_attrs() {
  std::vector<Attribute> attrs;
  while (punct('#')) {
    if (at_inner_attr()) return error_here("an inner attribute is not permitted in this context");
    if (!group(Delimiter::kBracket, 1)) return expected("`[`");
    Attribute a;
    a.range.begin = pos();
    bump();
    const Token& open = tok(pos());
    uint32_t inner = pos() + 1;
    uint32_t close = pos() + open.close_offset;
    // In `#[doc = "x"]` with `#` at 0, `[` is at 1, `inner` is 2 and `close` is 5, so this is a
    // doc attribute. `#[doc::x]` is a path that merely starts with `doc` and does not count; an
    // empty `#[]` fails the first test.
    a.is_doc = inner < close && tok(inner).is_ident("doc") &&
               !(inner + 2 < close && tok(inner + 1).is_punct(':') && tok(inner + 2).is_punct(':'));
    bump();
    a.range.end = pos();
    attrs.push_back(a);
  }
  return attrs;
}

Status Parser::skip_outer_attrs() {
  MEMOED_CHECK(parse_outer_attrs());
  return Unit{};
}

Result<TokenRange> Parser::parse_visibility() {
  uint32_t begin = pos();
  if (group(Delimiter::kNone)) {
    // A macro's `$v:vis`, empty when the macro was given no visibility. A
    // group holding anything else is not a visibility: the caller reports
    // what it finds there.
    auto guard = nest();
    if (nested_too_deep()) return too_deep();
    Frame f = enter();
    // An empty group gives an empty inner range with the cursor at the group's end, so the
    // returned range covers the group itself. For a group holding `u8`, nothing is consumed
    // inside, the cursor goes back to `begin` and the range is empty.
    MEMOED_CHECK(parse_visibility());
    const bool whole = at_end();
    leave(f);
    if (!whole) set_pos(begin);
    return TokenRange{begin, pos()};
  }
  // `crate::f` starts a path, so a following `::` rules out the visibility.
  if (kw("crate") && !path_sep(1)) {
    bump();  // the old `crate` visibility
    return TokenRange{begin, pos()};
  }
  if (!kw("pub")) return TokenRange{begin, begin};
  bump();
  if (group(Delimiter::kParen)) {
    // `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`.
    uint32_t open = pos();
    uint32_t close = open + tok(open).close_offset;
    uint32_t first = open + 1;
    // Parentheses after `pub` may belong to what follows, as in the tuple field `pub (crate::T,
    // u8)`. There `crate` is not the group's only token, so `restricted` stays false and the range
    // ends after `pub`.
    bool restricted = false;
    if (first < close) {
      const Token& t = tok(first);
      if ((t.is_ident("crate") || t.is_ident("self") || t.is_ident("super")) &&
          first + 1 == close) {
        restricted = true;
      } else if (t.is_ident("in")) {
        restricted = true;
      }
    }
    if (restricted) {
      if (tok(first).is_ident("in")) {
        Frame f = enter();
        bump();
        MEMOED_CHECK(parse_path(PathStyle::kType));
        if (!at_end()) return expected("`)`");
        leave(f);
      } else {
        bump();
      }
    }
  }
  return TokenRange{begin, pos()};
}

bool Parser::at_grouped_block() const {
  if (!group(Delimiter::kNone)) return false;
  // Through invisible groups that each hold exactly one tree, to a brace
  // group.
  uint32_t i = pos();
  // Walks token indices without moving the cursor. The first tree in the group must end exactly at
  // the group's close, so an empty group or one with two trees gives false.
  while (s_[i].is_open(Delimiter::kNone)) {
    const uint32_t close = i + s_[i].close_offset;
    if (i + 1 >= close || s_.tree_end(i + 1) != close) return false;
    ++i;
  }
  return s_[i].is_open(Delimiter::kBrace);
}

// Only looks ahead; parse_params consumes the tokens. `n` ends as the offset of `self`: 2 for `&
// mut self`, 1 for `mut self`. A `::` after it means a pattern path such as `self::P(x)`, not a
// receiver.
bool Parser::at_receiver() const {
  int n = 0;
  if (punct('&')) {
    n = 1;
    n += lifetime_width(n);
    if (kw("mut", n)) ++n;
    return kw("self", n) && !path_sep(n + 1);
  }
  if (kw("mut")) n = 1;
  return kw("self", n) && !path_sep(n + 1);
}

Status Parser::parse_params(Signature* sig) {
  sig->params_group = pos();
  Frame f = enter();
  while (!at_end()) {
    uint32_t begin = pos();
    MEMOED_CHECK(skip_outer_attrs());
    uint32_t attrs_end = pos();
    // `...` (or `name: ...`) ends the list; it must be the last parameter.
    auto take_variadic = [&]() -> Status {
      bump_n(3);
      sig->variadic = TokenRange{begin, pos()};
      eat_punct(',');
      if (!at_end()) return expected("`)` after the variadic parameter");
      return Unit{};
    };
    if (at_variadic()) {
      MEMOED_CHECK(take_variadic());
      break;
    }
    // Built locally and pushed only once complete, because `args: ...` is found to be variadic
    // after its pattern has been parsed and must not enter `params`.
    Param param;
    param.attrs = TokenRange{begin, attrs_end};
    if (at_receiver()) {
      param.is_receiver = true;
      if (eat_punct('&')) {
        if (lifetime()) bump_lifetime();
      }
      eat_kw("mut");
      bump();  // `self`
      if (single_colon()) {
        bump();
        // The type in `self: Box<Self>` is checked but not stored; it can be found only through
        // `param.range`.
        MEMOED_CHECK(parse_type(true));
      }
    } else {
      MEMOED_TRY(Pattern pat, parse_pattern_top());
      if (!single_colon()) return expected("`:`");
      uint32_t colon = pos();
      bump();
      if (at_variadic()) {
        MEMOED_CHECK(take_variadic());
        break;
      }
      MEMOED_TRY(Type t, parse_type(true));
      param.pattern = std::move(pat);
      param.colon_token = colon;
      param.type = std::move(t);
    }
    param.range = TokenRange{begin, pos()};
    sig->params.push_back(std::move(param));
    // After a trailing comma the loop condition ends the list. Without a comma the loop stops
    // here, and the check below rejects leftover tokens.
    if (!eat_punct(',')) break;
  }
  if (!at_end()) return expected("`,` or `)`");
  leave(f);
  return Unit{};
}

Result<Signature> Parser::parse_signature() {
  Signature sig;
  uint32_t begin = pos();
  // Qualifiers, in any order rustc might report on rather than reject here.
  while (true) {
    if (kw("const") && !group(Delimiter::kBrace, 1)) {
      sig.is_const = true;
      bump();
    } else if (kw("async")) {
      sig.is_async = true;
      bump();
    } else if (kw("unsafe")) {
      sig.is_unsafe = true;
      bump();
    } else if ((kw("safe") || kw("default") || kw("gen")) &&
               (kw("fn", 1) || kw("const", 1) || kw("async", 1) || kw("unsafe", 1) ||
                kw("extern", 1) || kw("safe", 1))) {
      // These words are ordinary identifiers elsewhere, so they count as qualifiers only before
      // another qualifier or `fn`. They set no flag and show up only in `sig.qualifiers`.
      bump();
    } else if (kw("extern")) {
      uint32_t abi_begin = pos();
      bump();
      if (literal()) bump();
      sig.abi = TokenRange{abi_begin, pos()};
    } else {
      break;
    }
  }
  sig.qualifiers = TokenRange{begin, pos()};
  if (!kw("fn")) return expected("`fn`");
  sig.fn_token = pos();
  bump();
  if (!ident()) return expected("identifier");
  sig.ident_token = pos();
  bump();
  if (punct('<')) {
    uint32_t g = pos();
    MEMOED_CHECK(parse_generic_params());
    sig.generics = TokenRange{g, pos()};
  }
  if (!group(Delimiter::kParen)) return expected("`(`");
  MEMOED_CHECK(parse_params(&sig));
  if (op("->")) {
    uint32_t o = pos();
    bump_n(2);
    MEMOED_TRY(Type t, parse_type(true));
    // `output` starts at the arrow, while `output_type` holds the type alone.
    sig.output = TokenRange{o, pos()};
    sig.output_type = std::move(t);
  }
  if (kw("where")) {
    uint32_t w = pos();
    MEMOED_CHECK(parse_where_clause());
    sig.where_clause = TokenRange{w, pos()};
  }
  sig.range = TokenRange{begin, pos()};
  return sig;
}

Result<FnItem> Parser::parse_fn(bool body_required) {
  FnItem item;
  MEMOED_TRY(std::vector<Attribute> attrs, parse_outer_attrs());
  item.attrs = std::move(attrs);
  MEMOED_TRY(TokenRange vis, parse_visibility());
  item.vis = vis;
  MEMOED_TRY(Signature sig, parse_signature());
  item.sig = std::move(sig);
  if (body_required) {
    if (!group(Delimiter::kBrace) && !at_grouped_block()) return expected("`{`");
    // For a body passed through a macro this is the index of the outermost invisible group, not of
    // the brace inside it.
    item.body_token = pos();
    bump();
  } else {
    if (!eat_punct(';')) return expected("`;`");
  }
  if (!at_end()) return error_here("unexpected token after the function item");
  return item;
}

}  // namespace memoed::syntax::detail
