// Reading a list of nested meta items into an argument record.
//
// A record is described by a table of fields in declaration order: each
// field's option key, its value kind and the record member that receives the
// value. `read_record` checks every item against the table, collects every
// problem in item order (at most one per item), then reports required fields
// that no item gave, in table order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "args/nested_meta.h"
#include "args/option_places.h"
#include "args/option_types.h"
#include "args/read_errors.h"
#include "support/result.h"
#include "tokens/token.h"

namespace memoed::args {

enum class ValueKind : uint8_t {
  kFlag,                 // bool: `key`, `key = true`, `key = "true"`
  kOptionalFlag,         // std::optional<bool>, converted like a flag
  kText,                 // std::string from a string literal
  kOptionalText,         // std::optional<std::string>
  kOptionalWholeNumber,  // std::optional<uint64_t>
  kOptionalSize,         // std::optional<uint64_t> limited to the machine word
  kWriteMode,            // WriteMode: read like a flag, or `"per_key"`
};

struct FieldSpec {
  std::string_view key;
  ValueKind kind = ValueKind::kFlag;
  bool required = false;
};

// A converted value; the field's kind says which member holds it. (Plain
// members rather than a std::variant: the reader is instantiated for every
// record, and visiting a variant there was a large part of the core's
// compile time.)
struct FieldValue {
  explicit FieldValue(bool b) : flag(b) {}
  explicit FieldValue(std::string s) : text(std::move(s)) {}
  explicit FieldValue(uint64_t n) : number(n) {}

  bool flag = false;
  std::string text;
  uint64_t number = 0;
  // Where the option was written; set by read_fields.
  uint32_t order = 0;
  SpanRange item;
  SpanRange value;
};
// One entry per field: the converted value, or nullopt for a field not given.
using FieldValues = std::vector<std::optional<FieldValue>>;

// The untyped core of every record reader.
Result<FieldValues, std::vector<Diagnostic>> read_fields(const TokenStream& s,
                                                         const std::vector<NestedMeta>& items,
                                                         std::span<const FieldSpec> fields);

// Converts one meta item by a field's kind. A failure carries its own span:
// the item for a wrong form, the literal for a literal that does not fit,
// the expression for a value that is not a literal.
Result<FieldValue> convert_item(const TokenStream& s, const NestedMeta& item, const MetaItem& meta,
                                ValueKind kind);

// The field key to suggest for an unknown key: the most similar key scoring
// above 0.8, the earliest on ties; nullopt when none does.
std::optional<size_t> suggest_field(std::string_view key, std::span<const FieldSpec> fields);

// The record member a field's value goes to: the one pointer its kind uses.
template <class Record>
struct FieldTarget {
  bool Record::*flag = nullptr;
  std::optional<bool> Record::*optional_flag = nullptr;
  std::string Record::*text = nullptr;
  std::optional<std::string> Record::*optional_text = nullptr;
  std::optional<uint64_t> Record::*number = nullptr;
  WriteMode Record::*write_mode = nullptr;
};

// A row of a record's field table. Built only by the functions below, so that
// the kind always agrees with the member's type.
template <class Record>
struct Field {
  FieldSpec spec;
  FieldTarget<Record> target;
};

template <class Record>
constexpr Field<Record> flag(std::string_view key, bool Record::*member) {
  return {{key, ValueKind::kFlag, false}, {.flag = member}};
}
template <class Record>
constexpr Field<Record> optional_flag(std::string_view key, std::optional<bool> Record::*member) {
  return {{key, ValueKind::kOptionalFlag, false}, {.optional_flag = member}};
}
template <class Record>
constexpr Field<Record> required_text(std::string_view key, std::string Record::*member) {
  return {{key, ValueKind::kText, true}, {.text = member}};
}
template <class Record>
constexpr Field<Record> optional_text(std::string_view key,
                                      std::optional<std::string> Record::*member) {
  return {{key, ValueKind::kOptionalText, false}, {.optional_text = member}};
}
template <class Record>
constexpr Field<Record> optional_whole_number(std::string_view key,
                                              std::optional<uint64_t> Record::*member) {
  return {{key, ValueKind::kOptionalWholeNumber, false}, {.number = member}};
}
template <class Record>
constexpr Field<Record> optional_size(std::string_view key,
                                      std::optional<uint64_t> Record::*member) {
  return {{key, ValueKind::kOptionalSize, false}, {.number = member}};
}

template <class Record>
constexpr Field<Record> write_mode(std::string_view key, WriteMode Record::*member) {
  return {{key, ValueKind::kWriteMode, false}, {.write_mode = member}};
}

// Reads `items` (parsed from `s`) into a Record whose fields not given keep
// the Record's own defaults.
template <class Record, size_t N>
ReadResult<Record> read_record(const TokenStream& s, const std::vector<NestedMeta>& items,
                               const std::array<Field<Record>, N>& table) {
  std::array<FieldSpec, N> specs;
  for (size_t i = 0; i < N; ++i) specs[i] = table[i].spec;
  auto read = read_fields(s, items, specs);
  if (!read.ok()) return std::move(read).error();
  FieldValues& values = read.value();
  Record record{};
  for (size_t i = 0; i < N; ++i) {
    if (!values[i]) continue;
    FieldValue& value = *values[i];
    record.places.add(OptionPlace{table[i].spec.key, value.order, value.item, value.value});
    const FieldTarget<Record>& target = table[i].target;
    switch (table[i].spec.kind) {
      case ValueKind::kFlag:
        record.*target.flag = value.flag;
        break;
      case ValueKind::kOptionalFlag:
        record.*target.optional_flag = value.flag;
        break;
      case ValueKind::kText:
        record.*target.text = std::move(value.text);
        break;
      case ValueKind::kOptionalText:
        record.*target.optional_text = std::move(value.text);
        break;
      case ValueKind::kOptionalWholeNumber:
      case ValueKind::kOptionalSize:
        record.*target.number = value.number;
        break;
      case ValueKind::kWriteMode:
        record.*target.write_mode = static_cast<WriteMode>(value.number);
        break;
    }
  }
  return record;
}

// Parses the whole attribute stream as a nested list and reads it with
// `table`. A syntax error is returned as the only Diagnostic.
template <class Record, size_t N>
ReadResult<Record> read_attribute(const TokenStream& attr,
                                  const std::array<Field<Record>, N>& table) {
  Result<std::vector<NestedMeta>> items =
      parse_nested_list(attr, TokenRange{0, static_cast<uint32_t>(attr.size())});
  if (!items.ok()) return std::vector<Diagnostic>{std::move(items).error()};
  return read_record(attr, items.value(), table);
}

}  // namespace memoed::args
