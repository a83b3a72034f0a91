// What the message of an unknown option key adds when no option's key is
// close to it by spelling: the option meant by a name other tools use for
// it (`ttl` for `time`), else the list of what the macro takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace memoed::args {

struct FieldSpec;

// Who reads the record, for the list of what it takes: the attribute's name
// (`memoed`; empty: no list), and a sentence the list follows, ending where
// "it takes ..." can go on (empty: "`#[NAME]` takes ...").
struct RecordHelp {
  std::string_view macro{};
  std::string_view note{};
};

// The field that `key` names under another name, when `fields` has it.
std::optional<size_t> synonym_field(std::string_view key, std::span<const FieldSpec> fields);

// ". `#[NAME]` takes `a`, `b` and `c`", with the note before it when there
// is one; empty without a macro name.
std::string list_of_fields(const RecordHelp& help, std::span<const FieldSpec> fields);

}  // namespace memoed::args
