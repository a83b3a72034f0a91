// Blocks and statements. Items inside blocks are skimmed: their attributes
// and visibility are read, then tokens up to the item's `;` or brace group.
#include "syntax/parser_cursor.h"

namespace memoed::syntax::detail {

// A block inside an expression is counted as that expression's level; only
// the `else` block of `let ... else` nests blocks directly.
Result<Block> Parser::parse_block() {
  if (!group(Delimiter::kBrace)) return expected("`{`");
  Block block;
  uint32_t begin = pos();
  // An opaque group is accepted as a block without looking inside, so `stmts` stays empty for it.
  if (tok(begin).opaque) {
    bump();
    block.range = TokenRange{begin, pos()};
    return block;
  }
  Frame f = enter();
  while (!at_end()) MEMOED_CHECK(parse_stmt(&block));
  leave(f);
  block.range = TokenRange{begin, pos()};
  return block;
}

bool Parser::at_item_start() const {
  if (kw("pub")) return true;
  static constexpr std::string_view kAlways[] = {"fn",  "struct", "enum", "trait", "impl",
                                                 "mod", "use",    "type", "macro"};
  for (std::string_view w : kAlways) {
    // `macro` needs a name after it to start an item.
    if (kw(w)) return w != "macro" || ident(1);
  }
  if (kw("extern")) return true;
  if (kw("union") && ident(1)) return true;
  if (kw("auto") && kw("trait", 1)) return true;
  if (kw("macro_rules") && punct('!', 1) && ident(2)) return true;
  // `const { .. }` is a block expression, as is `unsafe { .. }` below; both are left to
  // parse_expr.
  if (kw("const")) return !group(Delimiter::kBrace, 1);
  // `static ||`, `static move` and `static async` begin closures.
  if (kw("static")) return !(punct('|', 1) || kw("move", 1) || kw("async", 1));
  if (kw("unsafe")) return !group(Delimiter::kBrace, 1);
  if (kw("async")) {
    // Steps over qualifiers to look for `fn`: in `async unsafe extern "C" fn`, `k` ends at 4. For
    // `async move { .. }` it stays 1 and finds no `fn`, so that is an expression.
    int k = 1;
    while (kw("unsafe", k) || kw("const", k) || kw("extern", k) || literal(k)) ++k;
    return kw("fn", k);
  }
  if (kw("safe") && (kw("fn", 1) || kw("static", 1))) return true;
  if (kw("default") && (kw("fn", 1) || kw("unsafe", 1) || kw("impl", 1) || kw("const", 1) ||
                        kw("async", 1) || kw("type", 1))) {
    return true;
  }
  return false;
}

Status Parser::skim_item() {
  MEMOED_CHECK(parse_visibility());
  // Items that end at their `;`: their initialisers and use trees may hold
  // brace groups.
  bool to_semicolon =
      kw("use") || kw("type") || kw("static") || (kw("extern") && kw("crate", 1)) ||
      (kw("const") && !kw("fn", 1) && !kw("unsafe", 1) && !kw("async", 1) && !kw("extern", 1)) ||
      (kw("safe") && kw("static", 1));
  if (kw("macro_rules")) {
    // Steps over `macro_rules`, `!` and the name. A brace body ends the item, while other
    // delimiters need a `;`.
    bump_n(3);
    if (group(Delimiter::kBrace)) {
      bump();
      return Unit{};
    }
    if (!any_group()) return expected("macro body");
    bump();
    if (!eat_punct(';')) return expected("`;`");
    return Unit{};
  }
  // Counts open `<` so that a brace inside generic arguments is not taken for the body. In `impl
  // Tr<{ N }> for X { .. }` the first group is met at depth 1 and stepped over, the second at
  // depth 0 and ends the item.
  int angle = 0;
  while (!at_end()) {
    if (punct(';')) {
      bump();
      return Unit{};
    }
    if (!to_semicolon && angle == 0 && group(Delimiter::kBrace)) {
      bump();
      return Unit{};
    }
    // Taken as a pair so that the `>` of an arrow does not close an angle bracket, as in `fn f<F:
    // Fn() -> u8>() {}`.
    if (op("->") || op("=>")) {
      bump_n(2);
      continue;
    }
    if (punct('<')) ++angle;
    if (punct('>') && angle > 0) --angle;
    bump();
  }
  return expected("`;` or `{`");
}

Status Parser::parse_stmt(Block* block) {
  uint32_t begin = pos();
  // A lone `;` is consumed without adding a statement.
  if (punct(';')) {
    bump();
    return Unit{};
  }
  if (at_inner_attr()) {
    bump_n(3);
    return Unit{};
  }
  MEMOED_CHECK(skip_outer_attrs());
  if (at_end()) return expected("statement after attributes");
  // Must come before the expression case. `begin` was taken before the attributes, so the recorded
  // range includes them.
  if (at_item_start()) {
    MEMOED_CHECK(skim_item());
    block->stmts.push_back(Stmt{TokenRange{begin, pos()}});
    return Unit{};
  }
  if (kw("let")) {
    bump();
    MEMOED_CHECK(parse_pattern_top());
    if (punct(':') && !op("::")) {
      bump();
      MEMOED_CHECK(parse_type(true));
    }
    if (punct('=') && !op("==")) {
      bump();
      MEMOED_CHECK(parse_expr());
      if (eat_kw("else")) {
        if (!group(Delimiter::kBrace)) return expected("`{`");
        auto guard = nest();
        if (nested_too_deep()) return too_deep();
        MEMOED_CHECK(parse_block_skip());
      }
    }
    if (!eat_punct(';')) return expected("`;`");
    block->stmts.push_back(Stmt{TokenRange{begin, pos()}});
    return Unit{};
  }
  ExprOpts opts;
  opts.stmt = true;
  MEMOED_TRY(Expr e, parse_expr(opts));
  // The `;` may be missing after the block's last expression or after a block-like one, so `if a
  // {} b` gives two statements. When present it is part of the recorded range.
  if (!eat_punct(';') && !at_end() && !is_block_like(e)) return expected("`;`");
  block->stmts.push_back(Stmt{TokenRange{begin, pos()}});
  return Unit{};
}

}  // namespace memoed::syntax::detail
