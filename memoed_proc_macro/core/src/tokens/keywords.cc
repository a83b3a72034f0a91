#include "tokens/keywords.h"

#include <string_view>

namespace memoed {
namespace {

// Strict keywords, the reserved words, and the edition 2018+ ones (`async`,
// `await`, `dyn`, `try`) and 2024 (`gen`). Weak keywords such as `union`,
// `macro_rules`, `raw` and `safe` are ordinary identifiers. Sorted, for
// the reader.
constexpr std::string_view kKeywords[] = {
    "Self",     "abstract", "as",     "async",   "await",    "become", "box",    "break", "const",
    "continue", "crate",    "do",     "dyn",     "else",     "enum",   "extern", "false", "final",
    "fn",       "for",      "gen",    "if",      "impl",     "in",     "let",    "loop",  "macro",
    "match",    "mod",      "move",   "mut",     "override", "priv",   "pub",    "ref",   "return",
    "self",     "static",   "struct", "super",   "trait",    "true",   "try",    "type",  "typeof",
    "unsafe",   "unsized",  "use",    "virtual", "where",    "while",  "yield",
};

}  // namespace

// A plain scan: only option names and store names are looked up, and a
// search from <algorithm> would add that header to the unit this file is
// built in, a quarter of its headers' compile.
bool is_keyword(std::string_view word) {
  for (std::string_view keyword : kKeywords) {
    if (keyword == word) return true;
  }
  return false;
}

}  // namespace memoed
