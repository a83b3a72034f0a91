// Entry points: each runs one production over a range and checks that the
// production covers what the entry promises.
#include "syntax/parser.h"

#include "syntax/parser_cursor.h"

namespace memoed::syntax {

using detail::Parser;

Result<FnItem> parse_fn_item(const TokenStream& s) {
  Parser p(s, whole(s));
  return p.parse_fn(true);
}

Result<FnItem> parse_fn_decl(const TokenStream& s) {
  Parser p(s, whole(s));
  return p.parse_fn(false);
}

Result<Type> parse_type(const TokenStream& s, TokenRange range) {
  Parser p(s, range);
  MEMOED_TRY(Type t, p.parse_type(true));
  if (!p.at_end()) return p.error_here("unexpected token after the type");
  return t;
}

Result<Block> parse_block(const TokenStream& s, TokenRange range) {
  Parser p(s, range);
  MEMOED_TRY(Block b, p.parse_block());
  if (!p.at_end()) return p.error_here("unexpected token after the block");
  return b;
}

Result<Expr> parse_expr(const TokenStream& s, TokenRange range) {
  Parser p(s, range);
  MEMOED_TRY(Expr e, p.parse_expr());
  if (!p.at_end()) return p.error_here("unexpected token after the expression");
  return e;
}

Result<Expr> parse_closure(const TokenStream& s, TokenRange range) {
  Parser p(s, range);
  MEMOED_TRY(Expr e, p.parse_expr());
  if (!p.at_end()) return p.error_here("unexpected token after the closure");
  // A closure's body reaches to the end of the expression, so an expression
  // that starts with a closure and is not one (`|| -> u8 { 1 } + 2`) has an
  // operator after the body.
  if (e.kind != ExprKind::kClosure) {
    return error_at("expected a closure expression", p.span_at(e.range.begin));
  }
  return e;
}

Result<Expr> parse_expr_prefix(const TokenStream& s, TokenRange range) {
  Parser p(s, range);
  return p.parse_expr();
}

Result<Pattern> parse_pattern(const TokenStream& s, TokenRange range) {
  Parser p(s, range);
  MEMOED_TRY(Pattern pat, p.parse_pattern_top());
  if (!p.at_end()) return p.error_here("unexpected token after the pattern");
  return pat;
}

}  // namespace memoed::syntax
