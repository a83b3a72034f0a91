/*
 * Lookahead, group entry and error building that the productions share. The lookahead tests leave
 * the cursor where it is, while entering a group narrows `pos_` and `end_` to its contents and
 * hands back the frame that `leave` needs to widen them again. The error builders read those same
 * bounds, so running out of input inside a group is reported at its close.
 */
#include "syntax/parser_cursor.h"

namespace memoed::syntax::detail {

bool Parser::op(std::string_view o, int n) const {
  for (size_t k = 0; k < o.size(); ++k) {
    const Token* t = peek(n + static_cast<int>(k));
    if (t == nullptr || !t->is_punct(o[k])) return false;
    // The last punct's own joint flag is not checked, so `..` also matches the start of `..=`.
    if (k + 1 < o.size() && !t->joint) return false;
  }
  return true;
}

int Parser::lifetime_width(int n) const {
  const Token* t = peek(n);
  if (t == nullptr) return 0;
  if (t->is_punct('\'')) return ident(n + 1) ? 2 : 0;
  if (!t->is_open(Delimiter::kNone)) return 0;
  // Look through invisible groups, one inside the other when a fragment was
  // passed on from macro to macro, down to exactly `'` and an identifier.
  uint32_t open = nth(n);
  while (true) {
    const uint32_t close = open + s_[open].close_offset;
    const uint32_t inner = open + 1;
    // The inner group must fill the outer one. With opens at 0 and 1, `'` at 2, the identifier at
    // 3 and closes at 4 and 5, `tree_end(1)` is 5, so the loop descends and then finds 4 == 2 + 2.
    if (inner < close && s_[inner].is_open(Delimiter::kNone) && s_.tree_end(inner) == close) {
      open = inner;
      continue;
    }
    const bool one_lifetime =
        close == inner + 2 && s_[inner].is_punct('\'') && s_[inner + 1].kind == TokenKind::kIdent;
    return one_lifetime ? 1 : 0;
  }
}

Parser::Frame Parser::enter() {
  const Token& open = s_[pos_];
  // A zero offset gives an empty frame, and `leave` then steps past this one token.
  uint32_t close = open.close_offset == 0 ? pos_ : pos_ + open.close_offset;
  Frame f{end_, close};
  pos_ = pos_ + 1;
  end_ = close;
  if (pos_ > end_) pos_ = end_;
  return f;
}

Diagnostic Parser::expected(std::string_view what) const {
  if (!at_end()) return error_at(concat({"expected ", what}), span_at(pos_));
  std::string message = concat({"unexpected end of input, expected ", what});
  // Inside a group `end_` indexes its close token; at the outermost level it lies past the range,
  // so the last token is used.
  if (end_ < range_.end) return error_at(std::move(message), span_at(end_));
  if (range_.end > range_.begin) return error_at(std::move(message), span_at(range_.end - 1));
  return error_at(std::move(message), kCallSite);
}

Diagnostic Parser::error_here(std::string message) const {
  if (!at_end()) return error_at(std::move(message), span_at(pos_));
  if (end_ < range_.end) return error_at(std::move(message), span_at(end_));
  if (range_.end > range_.begin) return error_at(std::move(message), span_at(range_.end - 1));
  return error_at(std::move(message), kCallSite);
}

bool is_block_like_kind(ExprKind k) {
  switch (k) {
    case ExprKind::kIf:
    case ExprKind::kMatch:
    case ExprKind::kWhile:
    case ExprKind::kLoop:
    case ExprKind::kForLoop:
    case ExprKind::kBlock:
    case ExprKind::kUnsafe:
    case ExprKind::kConst:
    case ExprKind::kTryBlock:
    case ExprKind::kAsync:
      return true;
    default:
      return false;
  }
}

bool Parser::is_block_like(const Expr& e) const {
  if (is_block_like_kind(e.kind)) return true;
  // `m! { .. }` counts as block-like, `m!(..)` does not.
  if (e.kind == ExprKind::kMacro && e.range.end > e.range.begin) {
    const Token& last = s_[e.range.end - 1];
    return last.kind == TokenKind::kClose && last.delim == Delimiter::kBrace;
  }
  return false;
}

}  // namespace memoed::syntax::detail
