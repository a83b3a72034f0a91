// Rust keywords (strict and reserved, all editions).
#pragma once

#include <string_view>

namespace memoed {

bool is_keyword(std::string_view word);

}  // namespace memoed
