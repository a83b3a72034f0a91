// Generic parameters, where clauses and bounds.
#include <optional>

#include "syntax/parser_cursor.h"

namespace memoed::syntax::detail {

// Recognises the `[const]` modifier at offset n. A close_offset of 2 means exactly one token lies
// between the brackets, so `[const]` matches and `[const A]` does not.
bool Parser::const_bracket(int n) const {
  if (!group(Delimiter::kBracket, n)) return false;
  uint32_t open = nth(n);
  return tok(open).close_offset == 2 && tok(open + 1).is_ident("const");
}

// Decides whether parse_bounds reads another bound. When this is false the loop just ends without
// an error, so an empty list (`T:`) and a trailing `+` are both accepted.
bool Parser::can_start_bound() const {
  if (lifetime() || group(Delimiter::kParen) || group(Delimiter::kNone)) return true;
  if (const_bracket()) return true;
  if (punct('?') || punct('~') || punct('<')) return true;
  if (punct('!') && (ident(1) || path_sep(1))) return true;
  if (path_sep()) return true;
  const Token* t = peek();
  if (t == nullptr || t->kind != TokenKind::kIdent) return false;
  if (t->raw) return true;
  // Other keywords can open a bound, such as `for`, `const` and `use`, so only words that end the
  // list are ruled out.
  return !(t->text == "where" || t->text == "as" || t->text == "in" || t->text == "else");
}

// Depth is counted by the types inside, and here for what nests bounds in
// bounds directly: parentheses and `for<...>`.
Status Parser::parse_bounds(bool allow_plus) {
  while (can_start_bound()) {
    if (lifetime()) {
      bump_lifetime();
    } else if (group(Delimiter::kParen)) {
      auto guard = nest();
      if (nested_too_deep()) return too_deep();
      Frame f = enter();
      MEMOED_CHECK(parse_bounds(true));
      if (!at_end()) return expected("`)`");
      leave(f);
    } else if (kw("use") && punct('<', 1)) {
      bump();
      MEMOED_CHECK(parse_generic_args(nullptr));
    } else {
      // Modifiers: `?Sized`, `~const`, `[const]`, `const`, `async`, `!`
      // (negative).
      while (true) {
        if (punct('?') || punct('~') || punct('!') || const_bracket()) {
          // One bump also passes `[const]`, since it is a group.
          bump();
        } else if ((kw("const") || kw("async")) && !punct('<', 1)) {
          bump();
        } else {
          break;
        }
      }
      // Only a bound that can hold bounds of its own counts as a level; a
      // path's arguments are counted by the types inside them.
      std::optional<DepthGuard> guard;
      if ((kw("for") && punct('<', 1)) || group(Delimiter::kParen)) {
        // The optional outlives this `if`, so the level stays counted while the binder and nested
        // bounds below are parsed; a guard local to the block would release it too early.
        guard.emplace(&depth_);
        if (nested_too_deep()) return too_deep();
      }
      if (kw("for") && punct('<', 1)) {
        bump();
        MEMOED_CHECK(parse_generic_params());
      }
      if (group(Delimiter::kParen)) {
        Frame f = enter();
        MEMOED_CHECK(parse_bounds(true));
        if (!at_end()) return expected("`)`");
        leave(f);
      } else {
        MEMOED_CHECK(parse_path(PathStyle::kType));
      }
    }
    // Without allow_plus one bound is read and the `+` is left to the caller.
    if (allow_plus && punct('+') && !op("+=")) {
      bump();
      continue;
    }
    break;
  }
  return Unit{};
}

// The cursor must be on `<`. Testing for `>` at the top of each turn accepts `<>` and a trailing
// comma.
Status Parser::parse_generic_params() {
  bump();  // `<`
  while (true) {
    if (eat_punct('>')) break;
    MEMOED_CHECK(skip_outer_attrs());
    if (lifetime()) {
      bump_lifetime();
      if (single_colon()) {
        bump();
        MEMOED_CHECK(parse_bounds(true));
      }
    } else if (kw("const") && ident(1)) {
      bump_n(2);
      if (!single_colon()) return expected("`:`");
      bump();
      MEMOED_CHECK(parse_type(false));
      if (single_eq()) {
        bump();
        MEMOED_CHECK(parse_const_value_or_type(false));
      }
    } else if (ident()) {
      bump();
      if (single_colon()) {
        bump();
        MEMOED_CHECK(parse_bounds(true));
      }
      if (single_eq()) {
        bump();
        MEMOED_CHECK(parse_type(true));
      }
    } else {
      return expected("generic parameter");
    }
    if (eat_punct(',')) continue;
    if (eat_punct('>')) break;
    return expected("`,` or `>`");
  }
  return Unit{};
}

// Stops at the body's brace, a `;` or the end of input. The same test runs after each comma, so a
// bare `where` and a trailing comma are both accepted.
Status Parser::parse_where_clause() {
  bump();  // `where`
  while (!at_end() && !group(Delimiter::kBrace) && !punct(';')) {
    if (lifetime()) {
      bump_lifetime();
      if (!single_colon()) return expected("`:`");
      bump();
      MEMOED_CHECK(parse_bounds(true));
    } else {
      // The binder comes before the type because its lifetimes are used there, as in `for<'a> &'a
      // T: Tr`.
      if (kw("for") && punct('<', 1)) {
        bump();
        MEMOED_CHECK(parse_generic_params());
      }
      MEMOED_CHECK(parse_type(false));
      if (single_colon()) {
        bump();
        MEMOED_CHECK(parse_bounds(true));
      } else if (single_eq()) {
        // Besides bounds, an equality such as `T::Item = u8` is read as a predicate.
        bump();
        MEMOED_CHECK(parse_type(true));
      } else {
        return expected("`:`");
      }
    }
    if (!eat_punct(',')) break;
  }
  return Unit{};
}

}  // namespace memoed::syntax::detail
