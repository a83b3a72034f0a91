// Option texts that hold Rust source: lexed at the call site, parsed fully.
#include "helpers/helpers.h"
#include "syntax/parser.h"
#include "tokens/lexer.h"

namespace memoed::helpers {

namespace {

Diagnostic parse_stop(const std::string& message, const Diagnostic& cause) {
  return stop(message + ": " + cause.message);
}

}  // namespace

Result<TokenStream> parse_type_text(const std::string& text, const std::string& message) {
  Result<TokenStream> lexed = lex(text);
  if (!lexed.ok()) return parse_stop(message, lexed.error());
  Result<syntax::Type> ty = syntax::parse_type(lexed.value(), syntax::whole(lexed.value()));
  if (!ty.ok()) return parse_stop(message, ty.error());
  TokenStream out;
  out.append(lexed.value(), ty.value().range.begin, ty.value().range.end);
  return out;
}

Result<TokenStream> parse_block_text(const std::string& text, const std::string& message) {
  Result<TokenStream> lexed = lex(text);
  if (!lexed.ok()) return parse_stop(message, lexed.error());
  Result<syntax::Block> block = syntax::parse_block(lexed.value(), syntax::whole(lexed.value()));
  if (!block.ok()) return parse_stop(message, block.error());
  TokenStream out;
  out.append(lexed.value(), block.value().range.begin, block.value().range.end);
  return out;
}

Result<TokenStream> parse_expr_text(const std::string& text, const std::string& message) {
  Result<TokenStream> lexed = lex(text);
  if (!lexed.ok()) return parse_stop(message, lexed.error());
  Result<syntax::Expr> expr = syntax::parse_expr(lexed.value(), syntax::whole(lexed.value()));
  if (!expr.ok()) return parse_stop(message, expr.error());
  TokenStream out;
  out.append(lexed.value(), expr.value().range.begin, expr.value().range.end);
  return out;
}

Result<TokenStream> parse_closure_text(const std::string& text, const std::string& message) {
  Result<TokenStream> lexed = lex(text);
  if (!lexed.ok()) return parse_stop(message, lexed.error());
  Result<syntax::Expr> closure = syntax::parse_closure(lexed.value(), syntax::whole(lexed.value()));
  if (!closure.ok()) return parse_stop(message, closure.error());
  TokenStream out;
  out.append(lexed.value(), closure.value().range.begin, closure.value().range.end);
  return out;
}

}  // namespace memoed::helpers
