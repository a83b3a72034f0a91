#include "args/nested_meta.h"

#include <string_view>
#include <utility>

#include "syntax/parser.h"
#include "tokens/keywords.h"

namespace memoed::args {
namespace {

// Path keywords that may stand as key segments like ordinary identifiers.
bool is_path_keyword(std::string_view word) {
  return word == "self" || word == "Self" || word == "super" || word == "crate";
}

// Invisible groups one inside the other (a `$m:meta` passed on from macro to
// macro) are looked through this many times at most.
constexpr int kMaxGroupDepth = 64;

class ListParser {
 public:
  ListParser(const TokenStream& s, TokenRange range, int group_depth = 0)
      : s_(s), end_(range.end), pos_(range.begin), group_depth_(group_depth) {}

  Result<std::vector<NestedMeta>> parse() {
    std::vector<NestedMeta> items;
    while (pos_ < end_) {
      MEMOED_CHECK(parse_item(items));
      if (pos_ == end_) break;
      if (!s_[pos_].is_punct(',')) return error_here("expected `,`");
      ++pos_;
    }
    return items;
  }

 private:
  bool at_path_sep(uint32_t i) const {
    return i + 1 < end_ && s_[i].is_punct(':') && s_[i].joint && s_[i + 1].is_punct(':');
  }
  bool is_ident(uint32_t i) const { return i < end_ && s_[i].kind == TokenKind::kIdent; }

  // An error at the current token, or at the last token when input ran out.
  Diagnostic error_here(std::string message) const {
    uint32_t at = pos_ < end_ ? pos_ : end_ - 1;
    return error_at(std::move(message), s_[at].span);
  }

  // Appends the item in place: building a NestedMeta and moving it into a
  // Result trips a false "maybe uninitialized" warning in some GCC versions.
  Status parse_item(std::vector<NestedMeta>& items) {
    const uint32_t begin = pos_;
    const Token& first = s_[pos_];
    if (first.is_open(Delimiter::kNone)) return parse_grouped_item(items);
    const bool bool_word = first.kind == TokenKind::kIdent && !first.raw &&
                           (first.text == "true" || first.text == "false");
    const bool bool_key = bool_word && pos_ + 1 < end_ && s_[pos_ + 1].is_punct('=');
    if (first.kind == TokenKind::kLiteral || (bool_word && !bool_key)) {
      ++pos_;
      NestedMeta& out = items.emplace_back();
      out.is_literal = true;
      out.literal = begin;
      out.range = TokenRange{begin, pos_};
      return Unit{};
    }
    if (!(first.kind == TokenKind::kIdent || (at_path_sep(pos_) && is_ident(pos_ + 2)))) {
      return error_here("expected identifier or literal");
    }
    NestedMeta& out = items.emplace_back();
    MEMOED_CHECK(parse_key(out.meta));
    MEMOED_CHECK(parse_form(out.meta));
    out.range = TokenRange{begin, pos_};
    return Unit{};
  }

  // A whole item that another macro handed over as `$m:meta` (or a literal
  // as `$l:literal`) comes in an invisible group: the item is what the group
  // holds, and it covers the group, so errors point at the fragment.
  Status parse_grouped_item(std::vector<NestedMeta>& items) {
    const uint32_t open = pos_;
    const uint32_t close = open + s_[open].close_offset;
    if (close == open + 1 || group_depth_ >= kMaxGroupDepth) {
      return error_here("expected identifier or literal");
    }
    ListParser inner(s_, TokenRange{open + 1, close}, group_depth_ + 1);
    MEMOED_CHECK(inner.parse_item(items));
    if (inner.pos_ != close) return inner.error_here("expected `,`");
    items.back().range = TokenRange{open, close + 1};
    pos_ = close + 1;
    return Unit{};
  }

  Status parse_key(MetaItem& meta) {
    if (at_path_sep(pos_)) {
      meta.leading_colon = true;
      pos_ += 2;
    } else if (s_[pos_].is_ident("unsafe")) {
      meta.segments.push_back(pos_);
      meta.key_text = "unsafe";
      ++pos_;
      return Unit{};
    }
    while (true) {
      if (!is_ident(pos_)) return error_here("expected identifier");
      const Token& t = s_[pos_];
      if (!t.raw && is_keyword(t.text) && !is_path_keyword(t.text)) {
        return error_here(concat({"expected identifier, found keyword `", t.text, "`"}));
      }
      if (!meta.segments.empty()) meta.key_text += "::";
      if (t.raw) meta.key_text += "r#";
      meta.key_text += t.text;
      meta.segments.push_back(pos_);
      ++pos_;
      if (!at_path_sep(pos_)) return Unit{};
      pos_ += 2;
    }
  }

  Status parse_form(MetaItem& meta) {
    if (pos_ < end_ && s_[pos_].kind == TokenKind::kOpen && s_[pos_].delim != Delimiter::kNone) {
      meta.form = MetaForm::kList;
      meta.group = pos_;
      pos_ = static_cast<uint32_t>(s_.tree_end(pos_));
      return Unit{};
    }
    if (pos_ < end_ && s_[pos_].is_punct('=')) {
      const uint32_t eq = pos_;
      ++pos_;
      Result<syntax::Expr> value = syntax::parse_expr_prefix(s_, TokenRange{pos_, end_});
      if (!value.ok()) {
        Diagnostic d = std::move(value).error();
        // With nothing after `=` the parser has no token of its own to blame.
        if (d.start == kCallSite) d.start = d.end = s_[eq].span;
        return d;
      }
      syntax::Expr expr = std::move(value).value();
      // The parser stops inside the range; never move backwards or past it.
      if (expr.range.end <= pos_ || expr.range.end > end_) {
        return error_here("expected expression");
      }
      pos_ = expr.range.end;
      meta.form = MetaForm::kNameValue;
      meta.value = expr;
      return Unit{};
    }
    meta.form = MetaForm::kWord;
    return Unit{};
  }

  const TokenStream& s_;
  const uint32_t end_;
  uint32_t pos_;
  int group_depth_;
};

}  // namespace

Result<std::vector<NestedMeta>> parse_nested_list(const TokenStream& s, TokenRange range) {
  if (range.end > s.size()) range.end = static_cast<uint32_t>(s.size());
  return ListParser(s, range).parse();
}

}  // namespace memoed::args
