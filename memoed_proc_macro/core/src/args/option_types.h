// The record member type of each option kind, by the name the option tables
// (`*/options.def`) give the kind. The reader's row maker of the same name in
// args/record_reader.h converts the option into that type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace memoed::args::option_type {

using flag = bool;                                 // absent: false
using optional_flag = std::optional<bool>;         // `false` differs from absent
using required_text = std::string;                 // its absence is an error
using optional_text = std::optional<std::string>;  // Rust source or a name
using optional_whole_number = std::optional<uint64_t>;
using optional_size = std::optional<uint64_t>;  // at most the machine word

}  // namespace memoed::args::option_type
