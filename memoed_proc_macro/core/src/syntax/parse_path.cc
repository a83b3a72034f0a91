// Paths, qualified paths and generic arguments, shared by types, patterns and
// expressions.
#include "syntax/parser_cursor.h"

namespace memoed::syntax::detail {

bool Parser::at_path_start() const {
  if (path_sep()) return ident(2) || punct('<', 2);
  if (punct('<')) return true;
  if (group(Delimiter::kNone)) return true;
  return ident();
}

Status Parser::parse_qself() {
  bump();  // `<`
  MEMOED_CHECK(parse_type(true));
  if (eat_kw("as")) {
    MEMOED_CHECK(parse_path(PathStyle::kType));
  }
  if (!eat_punct('>')) return expected("`>`");
  if (!path_sep()) return expected("`::`");
  return Unit{};
}

Result<PathInfo> Parser::parse_path(PathStyle style) {
  PathInfo info;
  if (punct('<')) {
    MEMOED_CHECK(parse_qself());
    bump_n(2);
  } else if (path_sep()) {
    bump_n(2);
  }
  while (true) {
    if (group(Delimiter::kNone)) {
      bump();  // a segment (or whole path) handed over by a macro
    } else if (ident()) {
      bump();
    } else {
      return expected("identifier");
    }
    info.last_has_angle_args = false;
    info.last_args.clear();
    if (style == PathStyle::kType && punct('<') && !op("<=") && !op("<<=")) {
      MEMOED_CHECK(parse_generic_args(&info));
    } else if (path_sep() && punct('<', 2)) {
      bump_n(2);
      MEMOED_CHECK(parse_generic_args(&info));
    } else if (style == PathStyle::kType && group(Delimiter::kParen)) {
      // `Fn(A, B) -> C` sugar, or `method(..)` return type notation.
      Frame f = enter();
      if (op("..") && nth(2) == end()) {
        bump_n(2);
      }
      while (!at_end()) {
        MEMOED_CHECK(parse_type(true));
        if (!eat_punct(',')) break;
      }
      MEMOED_CHECK(finish_type_list_and_return(f));
    }
    if (path_sep() && (ident(2) || group(Delimiter::kNone, 2))) {
      bump_n(2);
      continue;
    }
    break;
  }
  return info;
}

// Depth is counted by the types, blocks and bounds inside.
Status Parser::parse_generic_args(PathInfo* info) {
  bump();  // `<`
  std::vector<TokenRange> args;
  while (true) {
    if (eat_punct('>')) break;
    uint32_t begin = pos();
    if (lifetime()) {
      bump_lifetime();
    } else if (literal() || (punct('-') && literal(1))) {
      bump_n(punct('-') ? 2 : 1);
    } else if (group(Delimiter::kBrace)) {
      MEMOED_CHECK(parse_block_skip());
    } else {
      // A type or const path, or an associated item binding: `Item = T`,
      // `Item: Bound`, `Item<'a> = T`. The binding's name parses as a type
      // path first, so no backtracking is needed.
      MEMOED_TRY(Type t, parse_type(true));
      bool name_like = t.kind == TypeKind::kPath;
      if (name_like && single_eq()) {
        bump();
        MEMOED_CHECK(parse_const_value_or_type(true));
      } else if (name_like && single_colon()) {
        bump();
        MEMOED_CHECK(parse_bounds(true));
      }
    }
    args.push_back(TokenRange{begin, pos()});
    if (eat_punct(',')) continue;
    if (eat_punct('>')) break;
    return expected("`,` or `>`");
  }
  if (info != nullptr) {
    info->last_has_angle_args = true;
    info->last_args = std::move(args);
  }
  return Unit{};
}

Status Parser::parse_const_value_or_type(bool allow_plus) {
  if (literal() || (punct('-') && literal(1))) {
    bump_n(punct('-') ? 2 : 1);
    return Unit{};
  }
  if (group(Delimiter::kBrace)) return parse_block_skip();
  MEMOED_CHECK(parse_type(allow_plus));
  return Unit{};
}

Status Parser::finish_type_list_and_return(Frame f) {
  if (!at_end()) return expected("`,` or `)`");
  leave(f);
  if (op("->")) {
    bump_n(2);
    MEMOED_CHECK(parse_type(false));
  }
  return Unit{};
}

}  // namespace memoed::syntax::detail
