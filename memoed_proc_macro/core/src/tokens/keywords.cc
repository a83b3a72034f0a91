#include "tokens/keywords.h"

#include <algorithm>
#include <string_view>  // also std::begin and std::end, without <iterator>

namespace memoed {
namespace {

// Strict keywords, the reserved words, and the edition 2018+ ones (`async`,
// `await`, `dyn`, `try`) and 2024 (`gen`). Weak keywords such as `union`,
// `macro_rules`, `raw` and `safe` are ordinary identifiers. Sorted for
// binary search.
constexpr std::string_view kKeywords[] = {
    "Self",     "abstract", "as",     "async",   "await",    "become", "box",    "break", "const",
    "continue", "crate",    "do",     "dyn",     "else",     "enum",   "extern", "false", "final",
    "fn",       "for",      "gen",    "if",      "impl",     "in",     "let",    "loop",  "macro",
    "match",    "mod",      "move",   "mut",     "override", "priv",   "pub",    "ref",   "return",
    "self",     "static",   "struct", "super",   "trait",    "true",   "try",    "type",  "typeof",
    "unsafe",   "unsized",  "use",    "virtual", "where",    "while",  "yield",
};

}  // namespace

bool is_keyword(std::string_view word) {
  return std::binary_search(std::begin(kKeywords), std::end(kKeywords), word);
}

}  // namespace memoed
