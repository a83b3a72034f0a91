// Unicode facts the expander needs, from committed generated tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace memoed {

bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

// Full Unicode upper-case mapping of UTF-8 text, as Rust's str::to_uppercase
// (`straße` gives `STRASSE`).
std::string to_upper(std::string_view utf8);

// Decodes UTF-8 into scalar values; nullopt for invalid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view utf8);

// Whether `text` can be an identifier token: `_` or XID_Start, then
// XID_Continue, and not a lone `_`. Keywords count as identifiers here.
bool is_identifier_text(std::string_view text);

}  // namespace memoed
