// Expressions: precedence climbing over prefix and postfix forms.
#include "syntax/parser_cursor.h"

namespace memoed::syntax::detail {

namespace {

// Binding strength of binary operators, weakest first.
enum Prec : int {
  // Starts at 1 because BinOp uses 0 for "no operator". Neighbouring levels differ by one, since
  // parse_assoc asks for the next tighter level by adding 1.
  kPrecAssign = 1,
  kPrecRange = 2,
  kPrecOr = 3,
  kPrecAnd = 4,
  kPrecCompare = 5,
  kPrecBitOr = 6,
  kPrecBitXor = 7,
  kPrecBitAnd = 8,
  kPrecShift = 9,
  kPrecAdd = 10,
  kPrecMul = 11,
  kPrecCast = 12,
};

// What peek_binop found at the cursor. When prec is 0, parse_assoc ends its loop without consuming
// anything.
struct BinOp {
  int prec = 0;
  int len = 0;  // tokens it spans
  ExprKind kind = ExprKind::kBinary;
  bool is_cast = false;
  bool is_range = false;
};

// Words that never begin an expression; seeing one ends the operand.
bool is_non_expr_keyword(const Token& t) {
  // A raw identifier such as `r#type` is an ordinary name, so it may begin an expression even when
  // its text matches a listed word.
  if (t.kind != TokenKind::kIdent || t.raw) return false;
  static constexpr std::string_view kWords[] = {"as",     "else",   "in",    "where", "fn",  "pub",
                                                "struct", "enum",   "trait", "impl",  "mod", "use",
                                                "type",   "extern", "ref",   "mut",   "dyn"};
  for (std::string_view w : kWords) {
    if (t.text == w) return true;
  }
  return false;
}

}  // namespace

// Classifies the operator at the cursor without consuming it; parse_assoc skips `len` tokens once
// it decides to take it. Punctuation comes one character per token, so the longer spellings are
// tested before their prefixes: `<<=` must be recognised before `<<` and `<`, or the leftover
// characters would be read as the start of the right operand.
static BinOp peek_binop(const Parser& p) {
  BinOp b;
  auto set = [&](int prec, int len, ExprKind kind = ExprKind::kBinary) {
    b.prec = prec;
    b.len = len;
    b.kind = kind;
    return b;
  };
  // `as` is a word, so it has to be caught before the punctuation filter below.
  if (p.kw("as")) {
    b.is_cast = true;
    return set(kPrecCast, 1, ExprKind::kCast);
  }
  const Token* t = p.peek();
  if (t == nullptr || t->kind != TokenKind::kPunct) return b;
  switch (t->punct) {
    case '=':
      if (p.op("==")) return set(kPrecCompare, 2);
      // The arrow ends an expression: in `x if a => b` the guard stops here, and parse_match
      // consumes the `=>`.
      if (p.op("=>")) return b;
      return set(kPrecAssign, 1, ExprKind::kAssign);
    case '!':
      if (p.op("!=")) return set(kPrecCompare, 2);
      return b;
    case '<':
      // Compound assignments bind like `=` but are reported as kBinary; only plain `=` gives
      // kAssign.
      if (p.op("<<=")) return set(kPrecAssign, 3);
      if (p.op("<<")) return set(kPrecShift, 2);
      if (p.op("<=")) return set(kPrecCompare, 2);
      return set(kPrecCompare, 1);
    case '>':
      if (p.op(">>=")) return set(kPrecAssign, 3);
      if (p.op(">>")) return set(kPrecShift, 2);
      if (p.op(">=")) return set(kPrecCompare, 2);
      return set(kPrecCompare, 1);
    case '&':
      if (p.op("&&")) return set(kPrecAnd, 2);
      if (p.op("&=")) return set(kPrecAssign, 2);
      return set(kPrecBitAnd, 1);
    case '|':
      if (p.op("||")) return set(kPrecOr, 2);
      if (p.op("|=")) return set(kPrecAssign, 2);
      return set(kPrecBitOr, 1);
    case '^':
      if (p.op("^=")) return set(kPrecAssign, 2);
      return set(kPrecBitXor, 1);
    case '+':
    case '*':
    case '/':
    case '%':
    case '-': {
      char c = t->punct;
      std::string compound{c, '='};
      if (p.op(compound)) return set(kPrecAssign, 2);
      // `->` is left unconsumed instead of being split into a minus and a stray `>`.
      if (c == '-' && p.op("->")) return b;
      return set(c == '+' || c == '-' ? kPrecAdd : kPrecMul, 1);
    }
    case '.':
      // Has to come before the `..` test, which would otherwise take the first two dots as a
      // range.
      if (p.op("...")) return b;
      if (p.op("..=")) {
        b.is_range = true;
        return set(kPrecRange, 3, ExprKind::kRange);
      }
      if (p.op("..")) {
        b.is_range = true;
        return set(kPrecRange, 2, ExprKind::kRange);
      }
      return b;
    default:
      return b;
  }
}

// Tells callers with an optional operand (`return`, `break`, the end of a range) whether one may
// follow. It consumes nothing and looks only at the next token or operator, so true does not
// promise that the operand will parse. In `(a..)` nothing can start after the dots, so the range
// stays open-ended.
bool Parser::can_start_expr() const {
  const Token* t = peek();
  if (t == nullptr) return false;
  switch (t->kind) {
    case TokenKind::kLiteral:
    case TokenKind::kOpen:
      return true;
    case TokenKind::kClose:
      return false;
    case TokenKind::kIdent:
      return !is_non_expr_keyword(*t);
    case TokenKind::kPunct:
      switch (t->punct) {
        case '-':
        case '!':
        case '*':
        case '&':
        case '|':
        case '<':
        // `#` opens an attribute on the operand, and `'` below opens a label; parse_prefix and
        // parse_primary read them.
        case '#':
        case '\'':
          return true;
        case '.':
          return op("..");
        case ':':
          return op("::");
        default:
          return false;
      }
  }
  return false;
}

// Depth is counted where operands begin (parse_prefix) and on the right of
// binary operators, which every recursion passes through once per level.
Result<Expr> Parser::parse_expr(ExprOpts opts) { return parse_assoc(kPrecAssign, opts); }

// Reads one operand, then folds in operators of at least min_prec. For `a + b * c`, `+` is level
// 10, so its right side is parsed with 11 and takes `b * c` whole. For `a * b + c`, the right side
// of `*` asks for 12, so `+` is left to this loop. No operand tree is kept: the result holds the
// kind of the last operator folded here, which is the outermost, and the range of the whole.
Result<Expr> Parser::parse_assoc(int min_prec, ExprOpts opts) {
  uint32_t begin = pos();
  Expr lhs;
  // Prefix range: `..`, `..b`, `..=b`.
  if (op("..") && !op("...")) {
    bool inclusive = op("..=");
    bump_n(inclusive ? 3 : 2);
    bool has_end = can_start_expr() && !(opts.no_struct && group(Delimiter::kBrace));
    // `..=` must have an end, so its operand is parsed even when nothing can start one; that call
    // then reports the missing expression.
    if (inclusive || has_end) {
      ExprOpts inner = opts;
      inner.stmt = false;
      auto guard = nest();
      if (nested_too_deep()) return too_deep();
      // The end is parsed one level above ranges: `..a + 1` takes `a + 1` whole, while `..a = b`
      // leaves the `=` to the loop below.
      MEMOED_CHECK(parse_assoc(kPrecRange + 1, inner));
    }
    lhs.kind = ExprKind::kRange;
    lhs.range = TokenRange{begin, pos()};
  } else {
    MEMOED_TRY(Expr first, parse_prefix(opts));
    lhs = first;
    // In statement position a block-like expression is complete by itself: `if a {} -1` is two
    // statements, not a subtraction.
    if (opts.stmt && is_block_like(lhs)) return lhs;
  }
  ExprOpts rhs_opts = opts;
  // Only the first operand stands in statement position. In `x = if a { b } else { c } + 1` the
  // right side may go on after its last brace.
  rhs_opts.stmt = false;
  while (true) {
    BinOp b = peek_binop(*this);
    if (b.prec == 0 || b.prec < min_prec) break;
    bump_n(b.len);
    if (b.is_cast) {
      // The right side of a cast is a type, not an expression. The loop then goes on, so `x as u8
      // as u32` folds twice.
      MEMOED_CHECK(parse_type(false));
    } else if (b.is_range) {
      // In `for i in 0.. { }` the brace is the loop body, not the end of the range; no_struct is
      // what tells them apart.
      bool has_end = can_start_expr() && !(rhs_opts.no_struct && group(Delimiter::kBrace));
      // A length of 3 means `..=`, which needs an end; `..` takes one only if an operand can start
      // here.
      if (b.len == 3 || has_end) {
        auto guard = nest();
        if (nested_too_deep()) return too_deep();
        MEMOED_CHECK(parse_assoc(kPrecRange + 1, rhs_opts));
      }
    } else {
      auto guard = nest();
      if (nested_too_deep()) return too_deep();
      // Assignment is right-associative; everything else groups left.
      int next = b.prec == kPrecAssign ? kPrecAssign : b.prec + 1;
      MEMOED_CHECK(parse_assoc(next, rhs_opts));
    }
    lhs.kind = b.kind;
    // `1 + 2` is no longer the literal that `token` pointed at, so the index is cleared with the
    // change of kind.
    lhs.token = kNoToken;
    lhs.range = TokenRange{begin, pos()};
  }
  return lhs;
}

// Reads one operand with its prefix operators and postfix forms. A prefix operator recurses for
// its operand, and the postfix forms are applied inside that call, so `-x.abs()` negates the
// result of the method call, and the range starts at the minus sign.
Result<Expr> Parser::parse_prefix(ExprOpts opts) {
  auto guard = nest();
  if (nested_too_deep()) return too_deep();
  uint32_t begin = pos();
  if (at_end()) return expected("expression");
  // What follows a prefix operator is not in statement position, but the ban on struct literals
  // still holds there.
  ExprOpts inner = opts;
  inner.stmt = false;
  if (punct('#') && group(Delimiter::kBracket, 1)) {
    MEMOED_CHECK(skip_outer_attrs());
    // The operand keeps its own kind and only its range grows to take in the attributes. An
    // attribute does not end statement position, so opts is passed on unchanged.
    MEMOED_TRY(Expr e, parse_prefix(opts));
    e.range.begin = begin;
    return e;
  }
  if (punct('-') || punct('*') || (punct('!') && !op("!="))) {
    bump();
    MEMOED_CHECK(parse_prefix(inner));
    return Expr{ExprKind::kUnary, TokenRange{begin, pos()}, kNoToken};
  }
  // `&&x` needs no case of its own: one `&` is taken here, and the recursion meets the second.
  if (punct('&')) {
    bump();
    ExprKind kind = ExprKind::kReference;
    // `raw` is an ordinary name unless `const` or `mut` follows: `&raw const x` takes a raw
    // address, while `&raw` borrows a variable called `raw`.
    if (kw("raw") && (kw("const", 1) || kw("mut", 1))) {
      bump_n(2);
      kind = ExprKind::kRawAddr;
    } else {
      eat_kw("mut");
    }
    MEMOED_CHECK(parse_prefix(inner));
    return Expr{kind, TokenRange{begin, pos()}, kNoToken};
  }
  MEMOED_TRY(Expr e, parse_primary(opts));
  return parse_postfix(e, opts);
}

// The cursor must be on the opening parenthesis. A trailing comma is accepted because the end is
// tested again after each comma. Arguments do not inherit the caller's options, so the parentheses
// lift the ban on struct literals inside a condition.
Status Parser::parse_call_args() {
  Frame f = enter();
  while (!at_end()) {
    MEMOED_CHECK(parse_expr());
    if (!eat_punct(',')) break;
  }
  if (!at_end()) return expected("`,` or `)`");
  leave(f);
  return Unit{};
}

// Extends an operand until no postfix form matches. Each form makes the expression so far its base
// and keeps its start: for `a.b(1)?` the kind goes from kPath to kMethodCall to kTry.
Result<Expr> Parser::parse_postfix(Expr e, ExprOpts opts) {
  uint32_t begin = e.range.begin;
  while (!at_end()) {
    // In `if a {} (b)` the parentheses start the next statement, so a block-like statement is
    // neither called nor indexed. `.` and `?` still apply to it. The test is repeated on each turn
    // because `e` changes.
    bool block_stmt = opts.stmt && is_block_like(e);
    ExprKind kind;
    if (punct('?')) {
      bump();
      kind = ExprKind::kTry;
    } else if (punct('.') && !op("..")) {
      bump();
      if (kw("await")) {
        bump();
        kind = ExprKind::kAwait;
      } else if (literal()) {
        bump();  // tuple index, `x.0` (or `x.0.1`, lexed as one float)
        kind = ExprKind::kField;
      } else if (ident()) {
        bump();
        bool turbofish = false;
        // `::` is two tokens, so the `<` is looked for at offset 2. Generic arguments commit to a
        // call: `x.f::<u8>(1)` parses, but `x.f::<u8>` alone is an error.
        if (path_sep() && punct('<', 2)) {
          bump_n(2);
          MEMOED_CHECK(parse_generic_args(nullptr));
          turbofish = true;
        }
        if (group(Delimiter::kParen)) {
          MEMOED_CHECK(parse_call_args());
          kind = ExprKind::kMethodCall;
        } else if (turbofish) {
          return expected("`(`");
        } else {
          kind = ExprKind::kField;
        }
      } else {
        return expected("field or method name");
      }
    } else if (!block_stmt && group(Delimiter::kParen)) {
      MEMOED_CHECK(parse_call_args());
      kind = ExprKind::kCall;
    } else if (!block_stmt && group(Delimiter::kBracket)) {
      Frame f = enter();
      MEMOED_CHECK(parse_expr());
      if (!at_end()) return expected("`]`");
      leave(f);
      kind = ExprKind::kIndex;
    } else {
      break;
    }
    e = Expr{kind, TokenRange{begin, pos()}, kNoToken};
  }
  return e;
}

// Drops the Block for callers that only need the cursor past the body. The statements are still
// parsed, so errors in them are reported.
Status Parser::parse_block_skip() {
  MEMOED_CHECK(parse_block());
  return Unit{};
}

// One comma is enough to make a tuple: `()` and `(a,)` are kTuple, `(a)` is kParen.
Result<Expr> Parser::parse_paren_expr() {
  uint32_t begin = pos();
  Frame f = enter();
  if (at_end()) {
    leave(f);
    return Expr{ExprKind::kTuple, TokenRange{begin, pos()}, kNoToken};
  }
  MEMOED_CHECK(parse_expr());
  bool tuple = false;
  while (eat_punct(',')) {
    tuple = true;
    if (at_end()) break;
    MEMOED_CHECK(parse_expr());
  }
  if (!at_end()) return expected("`,` or `)`");
  leave(f);
  return Expr{tuple ? ExprKind::kTuple : ExprKind::kParen, TokenRange{begin, pos()}, kNoToken};
}

// The separator after the first element decides the kind: `[a; n]` is kRepeat and takes exactly
// one length, while `[a, b]`, `[a]` and `[]` are kArray.
Result<Expr> Parser::parse_bracket_expr() {
  uint32_t begin = pos();
  Frame f = enter();
  ExprKind kind = ExprKind::kArray;
  if (!at_end()) {
    MEMOED_CHECK(parse_expr());
    if (eat_punct(';')) {
      MEMOED_CHECK(parse_expr());
      kind = ExprKind::kRepeat;
    } else {
      while (eat_punct(',')) {
        if (at_end()) break;
        MEMOED_CHECK(parse_expr());
      }
    }
  }
  if (!at_end()) return expected(kind == ExprKind::kRepeat ? "`]`" : "`,` or `]`");
  leave(f);
  return Expr{kind, TokenRange{begin, pos()}, kNoToken};
}

// Each turn starts on an `if`, so `if a {} else if b {} else {}` takes two turns and gives one kIf
// over the whole chain.
Result<Expr> Parser::parse_if() {
  uint32_t begin = pos();
  while (true) {
    bump();  // `if`
    ExprOpts cond;
    // Without this, `if x { .. }` would read `x { .. }` as a struct literal and find no body.
    cond.no_struct = true;
    MEMOED_CHECK(parse_expr(cond));
    if (!group(Delimiter::kBrace)) return expected("`{`");
    MEMOED_CHECK(parse_block_skip());
    if (!kw("else")) break;
    bump();
    if (kw("if")) continue;  // `else if` chains iterate instead of nesting
    if (!group(Delimiter::kBrace)) return expected("`{` or `if`");
    MEMOED_CHECK(parse_block_skip());
    break;
  }
  return Expr{ExprKind::kIf, TokenRange{begin, pos()}, kNoToken};
}

Result<Expr> Parser::parse_match() {
  uint32_t begin = pos();
  bump();  // `match`
  ExprOpts scrutinee;
  scrutinee.no_struct = true;
  MEMOED_CHECK(parse_expr(scrutinee));
  if (!group(Delimiter::kBrace)) return expected("`{`");
  Frame f = enter();
  while (!at_end()) {
    if (at_inner_attr()) {
      // Three steps: `#`, `!` and the bracket group, which one bump passes whole.
      bump_n(3);
      continue;
    }
    MEMOED_CHECK(skip_outer_attrs());
    MEMOED_CHECK(parse_pattern_top());
    if (eat_kw("if")) {
      MEMOED_CHECK(parse_expr());
    }
    if (!eat_op("=>")) return expected("`=>`");
    ExprOpts arm;
    // Statement mode ends a block-like body at its brace: in `A => {} -1 => b`, the `-1` is the
    // next pattern, not a subtraction.
    arm.stmt = true;
    MEMOED_TRY(Expr body, parse_expr(arm));
    if (eat_punct(',')) continue;
    if (at_end()) break;
    // The comma may be left out only after the last arm or a block-like body.
    if (!is_block_like(body)) return expected("`,`");
  }
  leave(f);
  return Expr{ExprKind::kMatch, TokenRange{begin, pos()}, kNoToken};
}

Result<Expr> Parser::parse_closure(uint32_t begin) {
  // At `|` or `||`, after any `for<..>`, `static`, `async`, `move`.
  if (op("||")) {
    bump_n(2);
  } else {
    bump();  // `|`
    // Testing for the bar before each parameter accepts an empty list and a trailing comma.
    while (!punct('|')) {
      MEMOED_CHECK(skip_outer_attrs());
      // Top-level alternatives are excluded because their `|` looks like the closing bar: in `|a|
      // b`, the text `a| b` would pass for one pattern.
      MEMOED_CHECK(parse_pattern_no_alt());
      if (punct(':') && !op("::")) {
        bump();
        MEMOED_CHECK(parse_type(false));
      }
      if (!eat_punct(',')) break;
    }
    if (!eat_punct('|')) return expected("`|`");
  }
  if (op("->")) {
    bump_n(2);
    MEMOED_CHECK(parse_type(false));
    // A declared return type requires a block as body. Without one the body is a full expression,
    // so `|x| x + 1` takes the whole sum.
    if (!group(Delimiter::kBrace)) return expected("`{`");
    MEMOED_CHECK(parse_block_skip());
  } else {
    MEMOED_CHECK(parse_expr());
  }
  return Expr{ExprKind::kClosure, TokenRange{begin, pos()}, kNoToken};
}

Result<Expr> Parser::parse_let(ExprOpts opts) {
  uint32_t begin = pos();
  bump();  // `let`
  MEMOED_CHECK(parse_pattern_top());
  if (!punct('=') || op("==")) return expected("`=`");
  bump();
  ExprOpts scrutinee = opts;
  scrutinee.stmt = false;
  // The scrutinee binds tighter than `&&` and `||`, so let chains work.
  auto guard = nest();
  if (nested_too_deep()) return too_deep();
  // `&&` is level 4 and kPrecCompare is 5, so in `let Some(x) = a && b` the scrutinee is `a`, and
  // the caller's loop folds in `&& b`.
  MEMOED_CHECK(parse_assoc(kPrecCompare, scrutinee));
  return Expr{ExprKind::kLet, TokenRange{begin, pos()}, kNoToken};
}

// The cursor must be on the opening brace. A field without a colon is shorthand, as in `P { x }`,
// and a literal may name a tuple field, as in `P { 0: a }`.
Status Parser::parse_struct_body() {
  Frame f = enter();
  while (!at_end()) {
    MEMOED_CHECK(skip_outer_attrs());
    // The base must come last: the loop ends after it, so even a comma behind it is an error. A
    // bare `..` is accepted too.
    if (op("..")) {
      bump_n(2);
      if (!at_end()) {
        MEMOED_CHECK(parse_expr());
      }
      break;
    }
    if (!ident() && !literal()) return expected("field name");
    bump();
    if (punct(':') && !op("::")) {
      bump();
      MEMOED_CHECK(parse_expr());
    }
    if (!eat_punct(',')) break;
  }
  if (!at_end()) return expected("`,` or `}`");
  leave(f);
  return Unit{};
}

Result<Expr> Parser::parse_path_expr(ExprOpts opts) {
  uint32_t begin = pos();
  MEMOED_CHECK(parse_path(PathStyle::kExpr));
  // An invisible group does not count as a macro's arguments, and `!=` is left for peek_binop.
  if (punct('!') && !op("!=") && any_group(1) && !group(Delimiter::kNone, 1)) {
    bump_n(2);
    return Expr{ExprKind::kMacro, TokenRange{begin, pos()}, kNoToken};
  }
  if (!opts.no_struct && group(Delimiter::kBrace)) {
    MEMOED_CHECK(parse_struct_body());
    return Expr{ExprKind::kStruct, TokenRange{begin, pos()}, kNoToken};
  }
  return Expr{ExprKind::kPath, TokenRange{begin, pos()}, kNoToken};
}

// Picks the form of an operand from its first token. Words that have a meaning only in some
// contexts, such as `try`, `async` or `move`, are taken only if what follows fits; otherwise
// control falls through to the path check at the end.
Result<Expr> Parser::parse_primary(ExprOpts opts) {
  uint32_t begin = pos();
  // Reads pos() when called, so call it only after the whole form has been consumed.
  auto simple = [&](ExprKind kind) { return Expr{kind, TokenRange{begin, pos()}, kNoToken}; };
  const Token* t = peek();
  if (t == nullptr) return expected("expression");

  if (t->kind == TokenKind::kLiteral) {
    bump();
    return Expr{ExprKind::kLit, TokenRange{begin, pos()}, begin};
  }
  if (int w = lifetime_width(); w > 0 && punct(':', w) && !op("::", w)) {
    // A label: `'a: loop {}`, `'a: {}`. Only a loop or a block may follow,
    // so a label before another label is an error, not a recursion.
    bump_n(w + 1);
    if (lifetime()) return error_here("expected a loop or block after a label");
    MEMOED_TRY(Expr e, parse_primary(opts));
    // An invisible group is let through because its contents have not been looked at here.
    if (!is_block_like_kind(e.kind) && e.kind != ExprKind::kGroup)
      return error_at("expected a loop or block after a label", span_at(e.range.begin));
    e.range.begin = begin;
    return e;
  }
  if (t->kind == TokenKind::kOpen) {
    switch (t->delim) {
      case Delimiter::kNone:
        // One bump passes the group whole and its contents are not parsed; `token` keeps its
        // opening so they can be found later.
        bump();
        return Expr{ExprKind::kGroup, TokenRange{begin, pos()}, begin};
      case Delimiter::kParen:
        return parse_paren_expr();
      case Delimiter::kBracket:
        return parse_bracket_expr();
      case Delimiter::kBrace:
        MEMOED_CHECK(parse_block_skip());
        return simple(ExprKind::kBlock);
    }
  }
  if (punct('|')) return parse_closure(begin);
  if (t->kind == TokenKind::kIdent && !t->raw) {
    std::string_view w = t->text;
    if (w == "true" || w == "false") {
      bump();
      return Expr{ExprKind::kLit, TokenRange{begin, pos()}, begin};
    }
    if (w == "_") {
      bump();
      return simple(ExprKind::kInfer);
    }
    if (w == "if") return parse_if();
    if (w == "match") return parse_match();
    if (w == "let") return parse_let(opts);
    if (w == "loop") {
      bump();
      if (!group(Delimiter::kBrace)) return expected("`{`");
      MEMOED_CHECK(parse_block_skip());
      return simple(ExprKind::kLoop);
    }
    if (w == "while") {
      bump();
      ExprOpts cond;
      cond.no_struct = true;
      MEMOED_CHECK(parse_expr(cond));
      if (!group(Delimiter::kBrace)) return expected("`{`");
      MEMOED_CHECK(parse_block_skip());
      return simple(ExprKind::kWhile);
    }
    if (w == "for") {
      // `for<'a> |x| x` is a closure with a lifetime binder, not a loop. Passing `begin` on makes
      // its range start at `for`.
      if (punct('<', 1)) {
        bump();
        MEMOED_CHECK(parse_generic_params());
        eat_kw("static");
        eat_kw("async");
        eat_kw("move");
        if (!punct('|')) return expected("`|`");
        return parse_closure(begin);
      }
      bump();
      MEMOED_CHECK(parse_pattern_top());
      if (!eat_kw("in")) return expected("`in`");
      ExprOpts iter;
      iter.no_struct = true;
      MEMOED_CHECK(parse_expr(iter));
      if (!group(Delimiter::kBrace)) return expected("`{`");
      MEMOED_CHECK(parse_block_skip());
      return simple(ExprKind::kForLoop);
    }
    if (w == "unsafe") {
      bump();
      if (!group(Delimiter::kBrace)) return expected("`{`");
      MEMOED_CHECK(parse_block_skip());
      return simple(ExprKind::kUnsafe);
    }
    if (w == "const" && group(Delimiter::kBrace, 1)) {
      bump();
      MEMOED_CHECK(parse_block_skip());
      return simple(ExprKind::kConst);
    }
    if (w == "try" && group(Delimiter::kBrace, 1)) {
      bump();
      MEMOED_CHECK(parse_block_skip());
      return simple(ExprKind::kTryBlock);
    }
    if (w == "async") {
      // Counts the words before the brace or bar: 1 for `async {`, 2 for `async move {`. Skipping
      // that many lands on the group or the bar.
      int n = 1;
      if (kw("move", 1)) n = 2;
      if (group(Delimiter::kBrace, n)) {
        bump_n(n);
        MEMOED_CHECK(parse_block_skip());
        return simple(ExprKind::kAsync);
      }
      if (punct('|', n)) {
        bump_n(n);
        return parse_closure(begin);
      }
    }
    // For `static`, a following `move` or `async` is enough to commit to a closure, so a missing
    // bar is then an error.
    if ((w == "move" && punct('|', 1)) ||
        (w == "static" && (punct('|', 1) || kw("move", 1) || kw("async", 1)))) {
      while (kw("static") || kw("async") || kw("move")) bump();
      if (!punct('|')) return expected("`|`");
      return parse_closure(begin);
    }
    if (w == "return" || w == "yield" || w == "become") {
      bump();
      if (can_start_expr() && !(opts.no_struct && group(Delimiter::kBrace))) {
        // The operand keeps no_struct, so in `match return x { .. }` the brace still opens the
        // arms.
        ExprOpts operand = opts;
        operand.stmt = false;
        MEMOED_CHECK(parse_expr(operand));
      }
      return simple(w == "yield"    ? ExprKind::kYield
                    : w == "return" ? ExprKind::kReturn
                                    : ExprKind::kVerbatim);
    }
    if (w == "do" && kw("yeet", 1)) {
      bump_n(2);
      if (can_start_expr()) {
        MEMOED_CHECK(parse_expr());
      }
      return simple(ExprKind::kVerbatim);
    }
    if (w == "break") {
      bump();
      // The label is taken first: can_start_expr accepts `'`, so a label left in place would be
      // parsed as the operand.
      if (lifetime()) bump_lifetime();
      if (can_start_expr() && !(opts.no_struct && group(Delimiter::kBrace))) {
        ExprOpts operand = opts;
        operand.stmt = false;
        MEMOED_CHECK(parse_expr(operand));
      }
      return simple(ExprKind::kBreak);
    }
    if (w == "continue") {
      bump();
      if (lifetime()) bump_lifetime();
      return simple(ExprKind::kContinue);
    }
    if (w == "box" && can_start_expr()) {
      // The probe is a copy, so looking past `box` leaves this cursor in place. In `box = 1` no
      // operand can follow, and the word is left to the checks below.
      Parser probe = *this;
      probe.bump();
      if (probe.can_start_expr() && !probe.punct('.') && !probe.punct('(')) {
        bump();
        MEMOED_CHECK(parse_prefix(ExprOpts{opts.no_struct, false}));
        return simple(ExprKind::kVerbatim);
      }
    }
    // Tested before the path check, so a stray `else` or `in` is reported as a missing expression.
    if (is_non_expr_keyword(*t)) return expected("expression");
  }
  if (at_path_start()) return parse_path_expr(opts);
  return expected("expression");
}

}  // namespace memoed::syntax::detail
