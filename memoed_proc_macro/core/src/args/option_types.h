// The record member type of each option kind, by the name the option tables
// (`*/options.def`) give the kind. The reader's row maker of the same name in
// args/record_reader.h converts the option into that type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace memoed::args {

// How `sync_writes` serialises computations: not at all, one at a time for
// the whole store (`true`), or one at a time per key (`"per_key"`).
enum class WriteMode : uint8_t { kConcurrent, kWholeStore, kPerKey };

}  // namespace memoed::args

namespace memoed::args::option_type {

using flag = bool;                                 // absent: false
using optional_flag = std::optional<bool>;         // `false` differs from absent
using required_text = std::string;                 // its absence is an error
using optional_text = std::optional<std::string>;  // Rust source or a name
using optional_whole_number = std::optional<uint64_t>;
using optional_size = std::optional<uint64_t>;  // at most the machine word
using write_mode = WriteMode;                   // a flag, or the word `"per_key"`

}  // namespace memoed::args::option_type

namespace memoed::args {

// Whether an option was given: a flag set, an optional present; a required
// text always is.
inline bool is_given(bool flag) { return flag; }
template <class T>
bool is_given(const std::optional<T>& value) {
  return value.has_value();
}
inline bool is_given(const std::string&) { return true; }
inline bool is_given(WriteMode mode) { return mode != WriteMode::kConcurrent; }

}  // namespace memoed::args
