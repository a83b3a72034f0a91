// Patterns. Identifier patterns are taken apart; every other form is only
// checked and kept as a range.
#include "syntax/parser_cursor.h"

namespace memoed::syntax::detail {

namespace {
// Checks patterns by recursive descent and returns a range, with the `ref`, `mut`, name and `@`
// parts located only for identifier patterns. parse_pattern_top handles `|` alternatives and calls
// parse_pattern_no_alt for each one; that method picks a form from the next tokens and comes back
// to either of them for nested patterns. The order of its tests matters, because several forms
// start with the same tokens. Paths, types and blocks are left to the other productions, and all
// of them move the same cursor.
bool is_reserved_in_pattern(const Token& t) {
  if (t.kind != TokenKind::kIdent || t.raw) return false;
  return t.text == "in" || t.text == "if" || t.text == "as" || t.text == "else" ||
         t.text == "where" || t.text == "let";
}
}  // namespace

// Depth is counted in parse_pattern_no_alt, which every nested pattern
// passes through once.
Result<Pattern> Parser::parse_pattern_top() {
  uint32_t begin = pos();
  bool leading = false;
  // A leading `|` makes the result kOther even with one alternative, so `| x` is not reported as
  // an identifier pattern.
  if (punct('|') && !op("||")) {
    bump();
    leading = true;
  }
  MEMOED_TRY(Pattern first, parse_pattern_no_alt());
  bool alt = leading;
  while (punct('|') && !op("||") && !op("|=")) {
    bump();
    MEMOED_CHECK(parse_pattern_no_alt());
    alt = true;
  }
  // A lone alternative is returned untouched, which keeps its kind and its token positions.
  if (!alt) return first;
  Pattern p;
  p.kind = PatternKind::kOther;
  p.range = TokenRange{begin, pos()};
  return p;
}

// Tells `a..` from `a..b` once the dots are consumed. In `1.. if c` the reserved word `if` cannot
// be an end, so the range stays open; at the end of a group peek gives null and the answer is
// false too.
bool Parser::can_start_range_end() const {
  if (literal() || (punct('-') && literal(1))) return true;
  if (group(Delimiter::kNone)) return true;
  if (path_sep() || punct('<')) return true;
  const Token* t = peek();
  return t != nullptr && t->kind == TokenKind::kIdent && !is_reserved_in_pattern(*t) &&
         !t->is_ident("_");
}

Status Parser::parse_pattern_range_end() {
  if (literal()) {
    bump();
  } else if (punct('-') && literal(1)) {
    bump_n(2);
  } else if (group(Delimiter::kNone)) {
    bump();
  } else {
    MEMOED_CHECK(parse_path(PathStyle::kExpr));
  }
  return Unit{};
}

// Comma-separated patterns inside the group at the cursor: tuples, tuple
// structs, slices.
Status Parser::parse_pattern_group_list() {
  Frame f = enter();
  while (!at_end()) {
    // Elements go through parse_pattern_top, so `(1 | 2, x)` may hold alternatives without further
    // parentheses.
    MEMOED_CHECK(parse_pattern_top());
    if (!eat_punct(',')) break;
  }
  if (!at_end()) return expected("`,`");
  leave(f);
  return Unit{};
}

Status Parser::parse_struct_pattern_body() {
  Frame f = enter();
  while (!at_end()) {
    MEMOED_CHECK(skip_outer_attrs());
    if (op("..")) {
      bump_n(2);
    } else if ((ident() || literal()) && punct(':', 1) && !op("::", 1)) {
      // Covers `x: pat` and the tuple index form `0: pat`. Anything else but `..` must be
      // shorthand such as `ref mut x`.
      bump_n(2);
      MEMOED_CHECK(parse_pattern_top());
    } else {
      eat_kw("box");
      eat_kw("ref");
      eat_kw("mut");
      if (!ident()) return expected("field pattern");
      bump();
    }
    if (!eat_punct(',')) break;
  }
  if (!at_end()) return expected("`,` or `}`");
  leave(f);
  return Unit{};
}

Result<Pattern> Parser::parse_pattern_no_alt() {
  auto guard = nest();
  if (nested_too_deep()) return too_deep();
  Pattern p;
  p.kind = PatternKind::kOther;
  uint32_t begin = pos();
  auto other = [&]() -> Result<Pattern> {
    p.range = TokenRange{begin, pos()};
    return p;
  };
  // A range pattern after its start: `a..=b`, `a...b`, `a..b`, `a..`.
  auto maybe_range = [&]() -> Result<Pattern> {
    // The three-character operators must be tried before `..`, which is also how they begin.
    if (op("..=") || op("...")) {
      bump_n(3);
      MEMOED_CHECK(parse_pattern_range_end());
    } else if (op("..")) {
      bump_n(2);
      if (can_start_range_end()) MEMOED_CHECK(parse_pattern_range_end());
    }
    return other();
  };
  if (at_end()) return expected("pattern");

  if (kw("_")) {
    bump();
    return other();
  }
  if (op("..=") || op("...")) {
    bump_n(3);
    MEMOED_CHECK(parse_pattern_range_end());
    return other();
  }
  if (op("..")) {
    bump_n(2);
    // With no end after it, `..` is the rest pattern, as in `(a, ..)`; with one it is a range such
    // as `..5`.
    if (can_start_range_end()) MEMOED_CHECK(parse_pattern_range_end());
    return other();
  }
  if (punct('&')) {
    bump();
    eat_kw("mut");
    // Taking a single pattern here makes `&a | b` mean `(&a) | b`.
    MEMOED_CHECK(parse_pattern_no_alt());
    return other();
  }
  if (group(Delimiter::kParen) || group(Delimiter::kBracket)) {
    MEMOED_CHECK(parse_pattern_group_list());
    return other();
  }
  if (group(Delimiter::kNone)) {
    // A macro's `$p:pat_param`: an identifier pattern inside stays one, so
    // its `mut` can be found; anything else is kept as it came.
    const uint32_t open = pos();
    Frame f = enter();
    Result<Pattern> inner = parse_pattern_top();
    // Other errors inside the group are dropped and the group is kept whole, but the depth limit
    // has to be reported.
    if (!inner.ok() && is_too_deep(inner.error())) return std::move(inner).error();
    const bool whole = inner.ok() && at_end();
    leave(f);
    if (whole && inner.value().kind == PatternKind::kIdent && !op("..")) {
      Pattern grouped = std::move(inner).value();
      // Only `range` grows to cover the group; `ident_range` still marks the tokens inside it. A
      // group followed by `..` is a range start and does not get here.
      grouped.range = TokenRange{open, pos()};
      return grouped;
    }
    return maybe_range();
  }
  if (literal() || (punct('-') && literal(1))) {
    bump_n(punct('-') ? 2 : 1);
    return maybe_range();
  }
  // Tested before names, since `true` would otherwise pass as an identifier pattern.
  if (kw("true") || kw("false")) {
    bump();
    return other();
  }
  // `box` is taken as a plain name when `:`, `,` or the end of the group follows.
  if (kw("box") && !punct(':', 1) && !punct(',', 1) && peek(1) != nullptr) {
    bump();
    MEMOED_CHECK(parse_pattern_no_alt());
    return other();
  }
  if (kw("const") && group(Delimiter::kBrace, 1)) {
    bump();
    MEMOED_CHECK(parse_block_skip());
    return other();
  }
  // Identifier pattern: `ref? mut? name (@ sub)?`.
  bool has_ref = kw("ref");
  bool has_mut = kw("mut", has_ref ? 1 : 0);
  // For `ref mut x` the name is at offset 2, for `mut x` at 1 and for `x` at 0.
  int name_at = (has_ref ? 1 : 0) + (has_mut ? 1 : 0);
  const Token* name = peek(name_at);
  bool plain_name = name != nullptr && name->kind == TokenKind::kIdent &&
                    !is_reserved_in_pattern(*name) && !name->is_ident("self") &&
                    !name->is_ident("Self") && !name->is_ident("super") && !name->is_ident("crate");
  if (name != nullptr && name->is_ident("self") && (has_ref || has_mut)) plain_name = true;
  if (plain_name) {
    // These followers make the name a path, macro call or range start: `A::B`, `Some(x)`, `P { x
    // }`, `m!(..)`, `A..=B`. A bare `None` has none of them and is reported as kIdent, because
    // syntax alone cannot tell a constant from a binding.
    bool followed_by_path = path_sep(name_at + 1) || group(Delimiter::kParen, name_at + 1) ||
                            group(Delimiter::kBrace, name_at + 1) ||
                            (punct('!', name_at + 1) && any_group(name_at + 2)) ||
                            op("..", name_at + 1);
    if (has_ref || has_mut || !followed_by_path) {
      p.kind = PatternKind::kIdent;
      if (has_ref) {
        p.ref_token = pos();
        bump();
      }
      if (has_mut) {
        p.mut_token = pos();
        bump();
      }
      p.ident_token = pos();
      bump();
      p.attrs = TokenRange{begin, begin};
      if (punct('@')) {
        uint32_t at = pos();
        bump();
        // One pattern only, so in `x @ 1 | 2` the `| 2` is left to parse_pattern_top as a second
        // alternative. The stored range starts at the `@`.
        MEMOED_CHECK(parse_pattern_no_alt());
        p.subpattern = TokenRange{at, pos()};
      } else {
        p.subpattern = TokenRange{pos(), pos()};
      }
      p.range = TokenRange{begin, pos()};
      p.ident_range = p.range;
      return p;
    }
  }
  if (at_path_start() && !(ident() && is_reserved_in_pattern(*peek()))) {
    MEMOED_CHECK(parse_path(PathStyle::kExpr));
    if (punct('!') && !op("!=") && any_group(1)) {
      bump_n(2);
      return other();
    }
    if (group(Delimiter::kParen)) {
      MEMOED_CHECK(parse_pattern_group_list());
      return other();
    }
    if (group(Delimiter::kBrace)) {
      MEMOED_CHECK(parse_struct_pattern_body());
      return other();
    }
    // What remains is a constant path, alone or as the start of a range such as `A::MIN..=5`.
    return maybe_range();
  }
  return expected("pattern");
}

}  // namespace memoed::syntax::detail
