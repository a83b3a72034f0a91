// The recursive-descent parser shared by every entry point.
//
// A Parser walks tokens [begin, end) of one TokenStream by whole trees. When
// it enters a group it narrows `end` to the group's close and restores it on
// leaving, so no production can run past a delimiter. Each production lives in
// the file named after it (parse_type.cc, parse_expr.cc, ...). Recursion goes
// through `nest()`, which counts depth and lets the caller fail cleanly past
// kMaxNesting instead of exhausting the stack.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "syntax/ast.h"
#include "syntax/parser.h"
#include "tokens/token.h"

namespace memoed::syntax::detail {

// Restrictions on an expression, passed down by value.
struct ExprOpts {
  // Condition of `if`/`while`, scrutinee of `match`, iterable of `for`: a
  // path followed by `{` is not a struct literal there.
  bool no_struct = false;
  // Statement (or match arm) position: a block-like expression ends the
  // statement unless a method call, field or `?` follows it.
  bool stmt = false;
};

// How generic arguments attach to path segments.
enum class PathStyle : uint8_t {
  kType,  // `Vec<u8>`, `Vec::<u8>`, `Fn(u8) -> u8`
  kExpr,  // only `Vec::<u8>`: a bare `<` is the less-than operator
};

// What a parsed path tells its caller about its last segment.
struct PathInfo {
  bool last_has_angle_args = false;
  std::vector<TokenRange> last_args;
};

class Parser;

class DepthGuard {
 public:
  explicit DepthGuard(int* depth) : depth_(depth) { ++*depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  ~DepthGuard() { --*depth_; }

 private:
  int* depth_;
};

class Parser {
 public:
  Parser(const TokenStream& s, TokenRange range)
      : s_(s), pos_(range.begin), end_(range.end), range_(range) {
    if (end_ > s.size()) end_ = static_cast<uint32_t>(s.size());
    range_.end = end_;
  }

  // ---- Cursor -------------------------------------------------------------
  uint32_t pos() const { return pos_; }
  void set_pos(uint32_t p) { pos_ = p; }
  uint32_t end() const { return end_; }
  bool at_end() const { return pos_ >= end_; }
  const Token& tok(uint32_t i) const { return s_[i]; }

  // The lookahead below runs for every token the parser considers, so it is
  // defined here, where it can be inlined.
  // Index of the n-th tree from the cursor, or end() when there is none.
  uint32_t nth(int n) const {
    uint32_t i = pos_;
    for (int k = 0; k < n && i < end_; ++k) i = static_cast<uint32_t>(s_.tree_end(i));
    return i < end_ ? i : end_;
  }
  // The first token of the n-th tree from the cursor, or nullptr.
  const Token* peek(int n = 0) const {
    uint32_t i = n == 0 ? pos_ : nth(n);
    return i < end_ ? &s_[i] : nullptr;
  }
  bool punct(char c, int n = 0) const {
    const Token* t = peek(n);
    return t != nullptr && t->is_punct(c);
  }
  // A non-raw identifier.
  bool kw(std::string_view word, int n = 0) const {
    const Token* t = peek(n);
    return t != nullptr && t->is_ident(word);
  }
  bool ident(int n = 0) const {
    const Token* t = peek(n);
    return t != nullptr && t->kind == TokenKind::kIdent;
  }
  bool literal(int n = 0) const {
    const Token* t = peek(n);
    return t != nullptr && t->kind == TokenKind::kLiteral;
  }
  bool group(Delimiter d, int n = 0) const {
    const Token* t = peek(n);
    return t != nullptr && t->is_open(d);
  }
  bool any_group(int n = 0) const {
    const Token* t = peek(n);
    return t != nullptr && t->kind == TokenKind::kOpen;
  }
  // `op` spelt by consecutive puncts, each but the last joint to the next.
  bool op(std::string_view o, int n = 0) const;
  // A `:` that does not start `::`, and a `=` that does not start `==`/`=>`.
  bool single_colon(int n = 0) const { return punct(':', n) && !op("::", n); }
  bool single_eq() const { return punct('=') && !op("==") && !op("=>"); }
  // A lifetime at tree n: `'` and an identifier, or an invisible group
  // holding exactly that (a macro's `$l:lifetime`).
  bool lifetime(int n = 0) const { return lifetime_width(n) > 0; }
  // How many trees the lifetime at tree n spans: 2, 1 for a group, or 0.
  int lifetime_width(int n = 0) const;
  void bump_lifetime() { bump_n(lifetime_width()); }
  // `::` at tree n.
  bool path_sep(int n = 0) const { return op("::", n); }

  void bump() {
    if (!at_end()) pos_ = static_cast<uint32_t>(s_.tree_end(pos_));
  }
  void bump_n(int n) {
    for (int i = 0; i < n; ++i) bump();
  }
  bool eat_punct(char c) {
    if (!punct(c)) return false;
    bump();
    return true;
  }
  bool eat_kw(std::string_view w) {
    if (!kw(w)) return false;
    bump();
    return true;
  }
  bool eat_op(std::string_view o) {
    if (!op(o)) return false;
    bump_n(static_cast<int>(o.size()));
    return true;
  }
  // The cursor must be on a group; the parser moves inside it.
  struct Frame {
    uint32_t saved_end;
    uint32_t close;
  };
  Frame enter();
  void leave(Frame f) {
    pos_ = f.close + 1;
    end_ = f.saved_end;
  }

  // ---- Errors -------------------------------------------------------------
  // "expected X" at the cursor, or "unexpected end of input, expected X" at
  // the end of the range (at the enclosing group when inside one).
  Diagnostic expected(std::string_view what) const;
  Diagnostic error_here(std::string message) const;
  Diagnostic too_deep() const { return error_here(std::string(kTooDeep)); }
  static bool is_too_deep(const Diagnostic& d) { return d.message == kTooDeep; }
  static constexpr std::string_view kTooDeep = "nesting too deep";
  SpanId span_at(uint32_t i) const { return i < s_.size() ? s_[i].span : kCallSite; }

  DepthGuard nest() { return DepthGuard(&depth_); }
  bool nested_too_deep() const { return depth_ > kMaxNesting; }

  // ---- Shared pieces (parse_item.cc, parse_path.cc, parse_generics.cc) ----
  // Outer attributes `#[...]`; an inner `#![...]` here is an error.
  Result<std::vector<Attribute>> parse_outer_attrs();
  Status skip_outer_attrs();
  bool at_inner_attr() const {
    return punct('#') && punct('!', 1) && group(Delimiter::kBracket, 2);
  }
  Result<TokenRange> parse_visibility();
  Result<PathInfo> parse_path(PathStyle style);
  Status parse_generic_args(PathInfo* info);  // at `<`
  Status parse_qself();                       // at `<` of `<T as Tr>::`
  Status parse_generic_params();              // at `<`
  Status parse_where_clause();                // at `where`
  Status parse_bounds(bool allow_plus);
  bool can_start_bound() const;
  // `[const]`, the maybe-const modifier of a bound, at tree n.
  bool const_bracket(int n = 0) const;
  bool at_path_start() const;

  // ---- Types (parse_type.cc) ----------------------------------------------
  Result<Type> parse_type(bool allow_plus = true);
  // What may follow `=` in a generic argument or a const parameter's
  // default: a literal (negative too), a block, or a type.
  Status parse_const_value_or_type(bool allow_plus);
  // At the end of a parenthesised type list entered with `f`: checks that
  // the list is done, leaves it, and parses an optional `-> Type`.
  Status finish_type_list_and_return(Frame f);

  // ---- Patterns (parse_pattern.cc) ----------------------------------------
  Result<Pattern> parse_pattern_top();  // or-patterns, leading `|`
  Result<Pattern> parse_pattern_no_alt();

  // ---- Expressions (parse_expr.cc) ----------------------------------------
  Result<Expr> parse_expr(ExprOpts opts = {});
  bool can_start_expr() const;
  bool is_block_like(const Expr& e) const;

  // ---- Blocks and statements (parse_stmt.cc) ------------------------------
  Result<Block> parse_block();  // at `{`

  // ---- Items (parse_item.cc) ----------------------------------------------
  Result<FnItem> parse_fn(bool body_required);

 private:
  Result<Expr> parse_assoc(int min_prec, ExprOpts opts);
  Result<Expr> parse_prefix(ExprOpts opts);
  Result<Expr> parse_postfix(Expr e, ExprOpts opts);
  Result<Expr> parse_primary(ExprOpts opts);
  Result<Expr> parse_path_expr(ExprOpts opts);
  Result<Expr> parse_paren_expr();
  Result<Expr> parse_bracket_expr();
  Result<Expr> parse_if();
  Result<Expr> parse_match();
  Result<Expr> parse_closure(uint32_t begin);
  Result<Expr> parse_let(ExprOpts opts);
  Status parse_struct_body();
  Status parse_call_args();
  Status parse_block_skip();  // a block as part of an expression

  Result<Type> parse_type_inner(bool allow_plus);
  Status parse_fn_ptr_rest();
  Status parse_pattern_range_end();
  bool can_start_range_end() const;
  Status parse_pattern_group_list();
  Status parse_struct_pattern_body();

  Status parse_stmt(Block* block);
  Status skim_item();
  bool at_item_start() const;

  Result<Signature> parse_signature();
  Status parse_params(Signature* sig);
  bool at_receiver() const;
  // An invisible group around a block, as a macro's `$b:block` hands over.
  bool at_grouped_block() const;
  bool at_variadic() const { return op("..."); }

  const TokenStream& s_;
  uint32_t pos_;
  uint32_t end_;
  TokenRange range_;
  int depth_ = 0;
};

// Block-like expression kinds: they end a statement without `;`.
bool is_block_like_kind(ExprKind k);

}  // namespace memoed::syntax::detail
