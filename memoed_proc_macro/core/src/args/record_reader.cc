/*
 * Checks an attribute's parsed items against a field table and turns them into typed values for
 * the templates in the header to store. read_fields takes the items in order, matches each key to
 * a row and passes the item to convert_item, which branches on the item's form and hands a literal
 * to convert_literal. Problems are gathered instead of ending the walk, so one run reports them
 * all, and a single problem means that no values are returned. The field's kind steers each
 * conversion and decides which member of FieldValue is filled.
 */
#include "args/record_reader.h"

#include <limits>

#include "args/jaro_winkler.h"
#include "args/value_words.h"
#include "syntax/parser.h"
#include "tokens/literal.h"
#include "tokens/unicode.h"

namespace memoed::args {
namespace {

// The range is half open, so [3, 6) gives the spans of tokens 3 and 5. An empty range has no last
// token, and it falls back to the call site, as does one past the stream's end.
SpanRange range_spans(const TokenStream& s, TokenRange range) {
  if (range.empty() || range.end > s.size()) return SpanRange{};
  return SpanRange{s[range.begin].span, s[range.end - 1].span};
}

Diagnostic error_over(std::string message, const TokenStream& s, TokenRange range) {
  if (range.empty() || range.end > s.size()) return error_at(std::move(message), kCallSite);
  return error_at(std::move(message), s[range.begin].span, s[range.end - 1].span);
}

Diagnostic unexpected_format(std::string_view format, const TokenStream& s, TokenRange item) {
  return error_over(concat({"Unexpected meta-item format `", format, "`"}), s, item);
}

Diagnostic unexpected_type(std::string_view word, SpanId start, SpanId end) {
  return error_at(concat({"Unexpected type `", word, "`"}), start, end);
}

Diagnostic unknown_value(std::string_view content, SpanId span) {
  return error_at(concat({"Unknown literal value `", content, "`"}), span);
}

// A write mode counts as a flag, so the bare word, `true` and `"true"` work for it too; only
// `"per_key"` needs a case of its own.
bool is_flag(ValueKind kind) {
  return kind == ValueKind::kFlag || kind == ValueKind::kOptionalFlag ||
         kind == ValueKind::kWriteMode;
}

// A flag's value as the field's kind keeps it: a write mode as its number.
FieldValue flag_value(bool on, ValueKind kind) {
  if (kind != ValueKind::kWriteMode) return FieldValue{on};
  // The cast selects FieldValue's number constructor; read_record casts the number back to
  // WriteMode.
  return FieldValue{static_cast<uint64_t>(on ? WriteMode::kWholeStore : WriteMode::kConcurrent)};
}
bool is_text(ValueKind kind) {
  return kind == ValueKind::kText || kind == ValueKind::kOptionalText;
}

// The largest value the kind accepts. The two limits differ only where size_t is narrower than 64
// bits: with 32 bits a size stops at 4294967295.
uint64_t number_limit(ValueKind kind) {
  return kind == ValueKind::kOptionalSize ? std::numeric_limits<size_t>::max()
                                          : std::numeric_limits<uint64_t>::max();
}

// ASCII digits with an optional leading `+`, as Rust's integer parsing of
// strings reads them; nullopt for anything else, overflow included.
std::optional<uint64_t> parse_decimal(std::string_view text, uint64_t limit) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Catches a lone `+` as well as an empty string.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so value * 10 + digit can neither wrap nor pass the limit. With
    // limit 255 and value 25, digit 5 passes, as (255 - 5) / 10 is 25, but digit 6 fails, as (255
    // - 6) / 10 is 24.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Converts one literal token, or the identifier `true` or `false`, to what the kind stores. Text
// kinds take string literals only, while number kinds take an integer or a string of digits.
Result<FieldValue> convert_literal(const Token& lit, ValueKind kind) {
  const SpanId span = lit.span;
  if (lit.kind == TokenKind::kIdent && (lit.text == "true" || lit.text == "false")) {
    if (is_flag(kind)) return flag_value(lit.text == "true", kind);
    return unexpected_type("bool", span, span);
  }
  if (lit.kind != TokenKind::kLiteral) return unexpected_type("unknown", span, span);

  const LiteralKind lk = classify_literal(lit.text);
  if (lk == LiteralKind::kStr) {
    std::optional<std::string> content = string_literal_value(lit.text);
    if (!content) return unexpected_type("verbatim", span, span);
    if (is_flag(kind)) {
      if (*content == "true") return flag_value(true, kind);
      if (*content == "false") return flag_value(false, kind);
      if (kind == ValueKind::kWriteMode && *content == "per_key") {
        return FieldValue{static_cast<uint64_t>(WriteMode::kPerKey)};
      }
      return unknown_value(*content, span);
    }
    if (is_text(kind)) return FieldValue{std::move(*content)};
    // `"100"` gives the same number as `100`. A string that is too large is reported as an unknown
    // value, not with the message for integer literals below.
    std::optional<uint64_t> n = parse_decimal(*content, number_limit(kind));
    if (!n) return unknown_value(*content, span);
    return FieldValue{*n};
  }
  if (lk == LiteralKind::kInt && !is_flag(kind) && !is_text(kind)) {
    std::optional<IntValue> n = int_literal_value(lit.text);
    if (!n) return unexpected_type("verbatim", span, span);
    if (n->overflow || n->value > number_limit(kind)) {
      return error_at("number too large to fit in target type", span);
    }
    return FieldValue{n->value};
  }
  // Also reached by an integer given to a flag or text field.
  return unexpected_type(literal_word(lk), span, span);
}

// Strips invisible groups around a value, as another macro's `$v:expr` or
// `$v:literal` hands it over.
Result<syntax::Expr> unwrap_groups(const TokenStream& s, syntax::Expr expr) {
  while (expr.kind == syntax::ExprKind::kGroup && expr.token < s.size() &&
         s[expr.token].kind == TokenKind::kOpen) {
    const uint32_t open = expr.token;
    // The tokens strictly between the delimiters: a group opening at 4 with close_offset 3 closes
    // at 7, so the inner range is [5, 7). Nested groups take one pass each.
    const TokenRange inner{open + 1, open + s[open].close_offset};
    MEMOED_TRY(expr, syntax::parse_expr(s, inner));
  }
  return expr;
}

}  // namespace

Result<FieldValue> convert_item(const TokenStream& s, const NestedMeta& item, const MetaItem& meta,
                                ValueKind kind) {
  if (meta.form == MetaForm::kWord) {
    if (is_flag(kind)) return flag_value(true, kind);
    return unexpected_format("word", s, item.range);
  }
  if (meta.form == MetaForm::kList) {
    const TokenRange inner{meta.group + 1, meta.group + s[meta.group].close_offset};
    // No kind accepts a list, so this parse only chooses the error: a syntax error inside the
    // group is reported ahead of the wrong form.
    Result<std::vector<NestedMeta>> nested = parse_nested_list(s, inner);
    if (!nested.ok()) return std::move(nested).error();
    return unexpected_format("list", s, item.range);
  }
  MEMOED_TRY(syntax::Expr value, unwrap_groups(s, meta.value));
  if (value.kind == syntax::ExprKind::kLit && value.token < s.size()) {
    MEMOED_TRY(FieldValue converted, convert_literal(s[value.token], kind));
    // The literal itself, also inside another macro's invisible group.
    converted.value = SpanRange{s[value.token].span, s[value.token].span};
    return converted;
  }
  // Built only for its spans, including the call-site fallback for an unusable range.
  const Diagnostic at = error_over("", s, value.range);
  return unexpected_type(expr_word(value.kind), at.start, at.end);
}

std::optional<size_t> suggest_field(std::string_view key, std::span<const FieldSpec> fields) {
  std::optional<std::u32string> typed = decode_utf8(key);
  if (!typed) return std::nullopt;
  std::optional<size_t> best;
  Fraction best_score;
  const Fraction threshold{8, 10};
  for (size_t i = 0; i < fields.size(); ++i) {
    std::optional<std::u32string> field = decode_utf8(fields[i].key);
    if (!field) continue;
    // With one string ten times as long as the other the score is at most
    // 0.7; skipping such pairs also keeps the exact fraction within 64 bits.
    const bool typed_shorter = typed->size() < field->size();
    const size_t shorter = typed_shorter ? typed->size() : field->size();
    const size_t longer = typed_shorter ? field->size() : typed->size();
    // An empty key is skipped here too, since longer >= 0 always holds. For the pairs that remain
    // the denominator stays below 30 * 10^5 * 10^6 * 10^5 = 3 * 10^17.
    if (longer >= 10 * shorter || shorter > 100000) continue;
    const Fraction score = jaro_winkler_score(*typed, *field);
    if (compare(score, threshold) <= 0) continue;
    if (!best || compare(score, best_score) > 0) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

Result<FieldValues, std::vector<Diagnostic>> read_fields(const TokenStream& s,
                                                         const std::vector<NestedMeta>& items,
                                                         std::span<const FieldSpec> fields) {
  FieldValues values(fields.size());
  std::vector<bool> seen(fields.size(), false);
  std::vector<Diagnostic> errors;
  for (const NestedMeta& item : items) {
    if (item.is_literal) {
      errors.push_back(unexpected_format("literal", s, item.range));
      continue;
    }
    const MetaItem& meta = item.meta;
    // The key must match exactly, so a raw `r#size` does not find a field named `size`.
    size_t index = 0;
    while (index < fields.size() && fields[index].key != meta.key_text) ++index;
    if (index == fields.size()) {
      std::string message = concat({"Unknown field: `", meta.key_text, "`"});
      if (std::optional<size_t> hint = suggest_field(meta.key_text, fields)) {
        message += concat({". Did you mean `", fields[*hint].key, "`?"});
      }
      errors.push_back(error_over(std::move(message), s, item.range));
      continue;
    }
    if (seen[index]) {
      errors.push_back(
          error_over(concat({"Duplicate field `", fields[index].key, "`"}), s, item.range));
      continue;
    }
    // Set before the conversion, so an option with a bad value is not also reported as missing,
    // and a second one with its key is still a duplicate.
    seen[index] = true;
    Result<FieldValue> value = convert_item(s, item, meta, fields[index].kind);
    if (value.ok()) {
      values[index] = std::move(value).value();
      // The item's index in the list, taken from its address; the loop must therefore iterate by
      // reference.
      values[index]->order = static_cast<uint32_t>(&item - items.data());
      values[index]->item = range_spans(s, item.range);
      // A word's value is the word.
      if (meta.form == MetaForm::kWord) values[index]->value = values[index]->item;
    } else {
      errors.push_back(std::move(value).error());
    }
  }
  // Runs after the items, so these errors come last. A missing field has no token to point at,
  // hence the call site.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      errors.push_back(error_at(concat({"Missing field `", fields[i].key, "`"}), kCallSite));
    }
  }
  if (!errors.empty()) return errors;
  return values;
}

}  // namespace memoed::args
