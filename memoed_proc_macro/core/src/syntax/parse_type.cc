// Types.
#include "syntax/parser_cursor.h"

namespace memoed::syntax::detail {

Result<Type> Parser::parse_type(bool allow_plus) {
  auto guard = nest();
  if (nested_too_deep()) return too_deep();
  return parse_type_inner(allow_plus);
}

// After `fn`: the parameter group and the optional return type.
Status Parser::parse_fn_ptr_rest() {
  if (!kw("fn")) return expected("`fn`");
  bump();
  if (!group(Delimiter::kParen)) return expected("`(`");
  Frame f = enter();
  while (!at_end()) {
    MEMOED_CHECK(skip_outer_attrs());
    if (op("...")) {
      bump_n(3);
    } else {
      // A parameter may be named: `fn(x: u8)`, `fn(_: u8)`.
      if ((ident() || kw("_")) && punct(':', 1) && !op("::", 1)) bump_n(2);
      if (op("...")) {
        bump_n(3);
      } else {
        MEMOED_CHECK(parse_type(true));
      }
    }
    if (!eat_punct(',')) break;
  }
  return finish_type_list_and_return(f);
}

Result<Type> Parser::parse_type_inner(bool allow_plus) {
  Type t;
  uint32_t begin = pos();
  auto done = [&](TypeKind kind) -> Result<Type> {
    t.kind = kind;
    t.range = TokenRange{begin, pos()};
    return t;
  };
  if (at_end()) return expected("type");

  if (group(Delimiter::kNone)) {
    // A macro's `$t:ty` is the type it holds, as the compiler reads it: the
    // node takes that type's kind and arguments and covers the group, so
    // copying it keeps the group.
    Frame f = enter();
    Result<Type> inner = parse_type(true);
    if (!inner.ok() && is_too_deep(inner.error())) return std::move(inner).error();
    const bool whole = inner.ok() && at_end();
    leave(f);
    if (!whole) return done(TypeKind::kGroup);
    t = std::move(inner).value();
    return done(t.kind);
  }
  if (group(Delimiter::kParen)) {
    Frame f = enter();
    if (at_end()) {
      leave(f);
      return done(TypeKind::kTuple);
    }
    MEMOED_CHECK(parse_type(true));
    bool tuple = false;
    while (eat_punct(',')) {
      tuple = true;
      if (at_end()) break;
      MEMOED_CHECK(parse_type(true));
    }
    if (!at_end()) return expected("`,` or `)`");
    leave(f);
    if (tuple) return done(TypeKind::kTuple);
    // `(Tr) + Send`: a parenthesised bound starting a bound list.
    if (allow_plus && punct('+') && !op("+=")) {
      bump();
      MEMOED_CHECK(parse_bounds(true));
      return done(TypeKind::kDynTrait);
    }
    return done(TypeKind::kParen);
  }
  if (group(Delimiter::kBracket)) {
    Frame f = enter();
    MEMOED_CHECK(parse_type(true));
    bool array = false;
    if (eat_punct(';')) {
      MEMOED_CHECK(parse_expr());
      array = true;
    }
    if (!at_end()) return expected(array ? "`]`" : "`;` or `]`");
    leave(f);
    return done(array ? TypeKind::kArray : TypeKind::kSlice);
  }
  if (punct('!') && !op("!=")) {
    bump();
    return done(TypeKind::kNever);
  }
  if (kw("_")) {
    bump();
    return done(TypeKind::kInfer);
  }
  if (punct('&')) {
    bump();
    if (lifetime()) bump_lifetime();
    eat_kw("mut");
    MEMOED_CHECK(parse_type(false));
    return done(TypeKind::kReference);
  }
  if (punct('*')) {
    bump();
    if (!eat_kw("const") && !eat_kw("mut")) return expected("`const` or `mut`");
    MEMOED_CHECK(parse_type(false));
    return done(TypeKind::kPointer);
  }
  if (kw("for") && punct('<', 1)) {
    bump();
    MEMOED_CHECK(parse_generic_params());
    if (kw("fn") || kw("unsafe") || kw("extern") || kw("safe")) {
      eat_kw("unsafe") || eat_kw("safe");
      if (eat_kw("extern") && literal()) bump();
      MEMOED_CHECK(parse_fn_ptr_rest());
      return done(TypeKind::kFnPtr);
    }
    // `for<'a> Tr<'a>`: a higher-ranked bound list standing as a type.
    set_pos(begin);
    MEMOED_CHECK(parse_bounds(allow_plus));
    return done(TypeKind::kDynTrait);
  }
  if (kw("fn") || ((kw("unsafe") || kw("safe")) && (kw("fn", 1) || kw("extern", 1))) ||
      (kw("extern") && (kw("fn", 1) || (literal(1) && kw("fn", 2))))) {
    eat_kw("unsafe") || eat_kw("safe");
    if (eat_kw("extern") && literal()) bump();
    MEMOED_CHECK(parse_fn_ptr_rest());
    return done(TypeKind::kFnPtr);
  }
  if (kw("impl")) {
    bump();
    MEMOED_CHECK(parse_bounds(allow_plus));
    return done(TypeKind::kImplTrait);
  }
  if (kw("dyn")) {
    // `dyn` followed by something that begins a bound; otherwise a path
    // named `dyn` (2015 edition).
    Parser probe = *this;
    probe.bump();
    if (probe.can_start_bound() && !probe.path_sep()) {
      bump();
      MEMOED_CHECK(parse_bounds(allow_plus));
      return done(TypeKind::kDynTrait);
    }
  }
  if (punct('?') || punct('~') || lifetime()) {
    // A bare bound list such as `?Sized + Tr` or `'a + Tr`.
    MEMOED_CHECK(parse_bounds(allow_plus));
    return done(TypeKind::kDynTrait);
  }
  if (at_path_start() && !kw("where") && !kw("as")) {
    MEMOED_TRY(PathInfo path, parse_path(PathStyle::kType));
    if (punct('!') && !op("!=") && any_group(1)) {
      bump_n(2);
      return done(TypeKind::kMacro);
    }
    if (allow_plus && punct('+') && !op("+=")) {
      bump();
      MEMOED_CHECK(parse_bounds(true));
      return done(TypeKind::kDynTrait);
    }
    t.last_segment_has_angle_args = path.last_has_angle_args;
    t.last_segment_args = std::move(path.last_args);
    return done(TypeKind::kPath);
  }
  return expected("type");
}

}  // namespace memoed::syntax::detail
