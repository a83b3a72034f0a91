// Unicode facts the expander needs, from committed generated tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace memoed {

bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

// Full Unicode upper-case mapping of UTF-8 text, as Rust's str::to_uppercase
// (`straße` gives `STRASSE`). Bytes that are not UTF-8 are kept unchanged.
std::string to_upper(std::string_view utf8);

// Decodes UTF-8 into scalar values; nullopt for invalid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view utf8);
bool is_valid_utf8(std::string_view utf8);

// Decodes the scalar value starting at byte `i` and advances `i` past it;
// nullopt (with `i` unchanged) when the bytes there are not UTF-8.
std::optional<char32_t> decode_utf8_at(std::string_view utf8, size_t& i);

// Encodes scalar values as UTF-8.
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// Whether `text` can be an identifier token: `_` or XID_Start, then
// XID_Continue, and not a lone `_`. Keywords count as identifiers here.
bool is_identifier_text(std::string_view text);

}  // namespace memoed
