// Option texts that hold Rust source: lexed with call-site names at the
// option's string, parsed fully.
#include "helpers/helpers.h"
#include "syntax/parser.h"
#include "tokens/lexer.h"

namespace memoed::helpers {

namespace {

// Turns the source text of an option into checked tokens. The four parse functions take the same
// path: lex the text at the literal's start, parse the whole token stream, then copy the parsed
// range into a new stream. A failure in either step leaves through parse_stop, which spans the
// whole literal, and they differ only in the syntax parser they call.
Diagnostic parse_stop(const std::string& message, const Diagnostic& cause,
                      args::SpanRange literal) {
  // The caller's message comes first and the cause after it, so "unable to parse map_error block"
  // is followed by ": " and what the lexer or parser said.
  return stop(message + ": " + cause.message, literal.start, literal.end);
}

}  // namespace

Result<TokenStream> parse_type_text(const std::string& text, const std::string& message,
                                    args::SpanRange literal) {
  Result<TokenStream> lexed = lex(text, located_at(literal.start));
  // The lexer's result must be checked before value() is read, since the parser below works on
  // those tokens.
  if (!lexed.ok()) return parse_stop(message, lexed.error(), literal);
  Result<syntax::Type> ty = syntax::parse_type(lexed.value(), syntax::whole(lexed.value()));
  if (!ty.ok()) return parse_stop(message, ty.error(), literal);
  TokenStream out;
  // The parsed type is used here only for its range, which holds indices into the lexed stream.
  // The tokens are therefore copied out before that local stream goes away on return.
  out.append(lexed.value(), ty.value().range.begin, ty.value().range.end);
  return out;
}

Result<TokenStream> parse_block_text(const std::string& text, const std::string& message,
                                     args::SpanRange literal) {
  Result<TokenStream> lexed = lex(text, located_at(literal.start));
  if (!lexed.ok()) return parse_stop(message, lexed.error(), literal);
  // Passing the whole stream, not just its start, lets the parser refuse tokens left over after
  // the block.
  Result<syntax::Block> block = syntax::parse_block(lexed.value(), syntax::whole(lexed.value()));
  if (!block.ok()) return parse_stop(message, block.error(), literal);
  TokenStream out;
  out.append(lexed.value(), block.value().range.begin, block.value().range.end);
  return out;
}

Result<TokenStream> parse_expr_text(const std::string& text, const std::string& message,
                                    args::SpanRange literal) {
  Result<TokenStream> lexed = lex(text, located_at(literal.start));
  if (!lexed.ok()) return parse_stop(message, lexed.error(), literal);
  Result<syntax::Expr> expr = syntax::parse_expr(lexed.value(), syntax::whole(lexed.value()));
  if (!expr.ok()) return parse_stop(message, expr.error(), literal);
  TokenStream out;
  out.append(lexed.value(), expr.value().range.begin, expr.value().range.end);
  return out;
}

Result<TokenStream> parse_closure_text(const std::string& text, const std::string& message,
                                       args::SpanRange literal) {
  Result<TokenStream> lexed = lex(text, located_at(literal.start));
  if (!lexed.ok()) return parse_stop(message, lexed.error(), literal);
  // Using the closure parser instead of parse_expr turns away other expressions at the option's
  // string: `|e| wrap(e)` passes, while a bare `wrap` stops the expansion.
  Result<syntax::Expr> closure = syntax::parse_closure(lexed.value(), syntax::whole(lexed.value()));
  if (!closure.ok()) return parse_stop(message, closure.error(), literal);
  TokenStream out;
  out.append(lexed.value(), closure.value().range.begin, closure.value().range.end);
  return out;
}

}  // namespace memoed::helpers
