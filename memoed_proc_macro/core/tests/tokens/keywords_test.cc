/*
 * Feeds single words to is_keyword and compares the answer with a flag stored beside each word.
 * One parameterized test body serves three tables: words that Rust's grammar uses, words that Rust
 * holds back for later, and look-alikes that must be refused. The first two tables expect the same
 * answer, so a keyword filed in the wrong one still passes, and the split shows only in the names
 * of the generated tests. The third table guards against a looser match, such as one that ignores
 * case or accepts a prefix.
 */
#include "tokens/keywords.h"

#include <gtest/gtest.h>

namespace memoed {
namespace {

// The tables fill this with designated initializers, which C++ accepts only in declaration order,
// so swapping the two fields means rewriting every entry.
struct KeywordCase {
  const char* word;
  bool keyword;
};

// Empty because TEST_P only needs a class that carries the parameter type. Each instantiation
// below adds its own prefix to the test names, and those prefixes must differ from one another.
class KeywordTest : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordTest, Classifies) {
  // The word is streamed into the failure message because the comparison itself would print just
  // two booleans and leave the failing entry unnamed.
  EXPECT_EQ(is_keyword(GetParam().word), GetParam().keyword) << GetParam().word;
}

// Both `self` and `Self` are listed because they are separate keywords, not one word matched
// without regard to case. `async`, `await` and `dyn` became keywords with the 2018 edition. The
// call passes no edition, so they must count as keywords unconditionally.
INSTANTIATE_TEST_SUITE_P(
    Strict, KeywordTest,
    ::testing::Values(
        KeywordCase{.word = "as", .keyword = true}, KeywordCase{.word = "break", .keyword = true},
        KeywordCase{.word = "const", .keyword = true},
        KeywordCase{.word = "continue", .keyword = true},
        KeywordCase{.word = "crate", .keyword = true}, KeywordCase{.word = "else", .keyword = true},
        KeywordCase{.word = "enum", .keyword = true},
        KeywordCase{.word = "extern", .keyword = true},
        KeywordCase{.word = "false", .keyword = true}, KeywordCase{.word = "fn", .keyword = true},
        KeywordCase{.word = "for", .keyword = true}, KeywordCase{.word = "if", .keyword = true},
        KeywordCase{.word = "impl", .keyword = true}, KeywordCase{.word = "in", .keyword = true},
        KeywordCase{.word = "let", .keyword = true}, KeywordCase{.word = "loop", .keyword = true},
        KeywordCase{.word = "match", .keyword = true}, KeywordCase{.word = "mod", .keyword = true},
        KeywordCase{.word = "move", .keyword = true}, KeywordCase{.word = "mut", .keyword = true},
        KeywordCase{.word = "pub", .keyword = true}, KeywordCase{.word = "ref", .keyword = true},
        KeywordCase{.word = "return", .keyword = true},
        KeywordCase{.word = "self", .keyword = true}, KeywordCase{.word = "Self", .keyword = true},
        KeywordCase{.word = "static", .keyword = true},
        KeywordCase{.word = "struct", .keyword = true},
        KeywordCase{.word = "super", .keyword = true},
        KeywordCase{.word = "trait", .keyword = true}, KeywordCase{.word = "true", .keyword = true},
        KeywordCase{.word = "type", .keyword = true},
        KeywordCase{.word = "unsafe", .keyword = true}, KeywordCase{.word = "use", .keyword = true},
        KeywordCase{.word = "where", .keyword = true},
        KeywordCase{.word = "while", .keyword = true},
        KeywordCase{.word = "async", .keyword = true},
        KeywordCase{.word = "await", .keyword = true},
        KeywordCase{.word = "dyn", .keyword = true}));

// Rust gives most of these no grammar but still refuses them as plain identifiers, so they must be
// classified like the words in use. `try` is reserved from the 2018 edition and `gen` from 2024,
// and here too the answer cannot depend on an edition.
INSTANTIATE_TEST_SUITE_P(Reserved, KeywordTest,
                         ::testing::Values(KeywordCase{.word = "abstract", .keyword = true},
                                           KeywordCase{.word = "become", .keyword = true},
                                           KeywordCase{.word = "box", .keyword = true},
                                           KeywordCase{.word = "do", .keyword = true},
                                           KeywordCase{.word = "final", .keyword = true},
                                           KeywordCase{.word = "macro", .keyword = true},
                                           KeywordCase{.word = "override", .keyword = true},
                                           KeywordCase{.word = "priv", .keyword = true},
                                           KeywordCase{.word = "typeof", .keyword = true},
                                           KeywordCase{.word = "unsized", .keyword = true},
                                           KeywordCase{.word = "virtual", .keyword = true},
                                           KeywordCase{.word = "yield", .keyword = true},
                                           KeywordCase{.word = "try", .keyword = true},
                                           KeywordCase{.word = "gen", .keyword = true}));

// `union`, `macro_rules`, `raw` and `safe` have meaning only in certain positions and are
// otherwise legal names, so they must be refused. `static_` catches a prefix match, while `Type`
// and `SELF` catch case folding. `'static` keeps its quote and is therefore not the word `static`.
// The empty word must give false.
INSTANTIATE_TEST_SUITE_P(NotKeywords, KeywordTest,
                         ::testing::Values(KeywordCase{.word = "union", .keyword = false},
                                           KeywordCase{.word = "macro_rules", .keyword = false},
                                           KeywordCase{.word = "raw", .keyword = false},
                                           KeywordCase{.word = "safe", .keyword = false},
                                           KeywordCase{.word = "static_", .keyword = false},
                                           KeywordCase{.word = "Type", .keyword = false},
                                           KeywordCase{.word = "SELF", .keyword = false},
                                           KeywordCase{.word = "size", .keyword = false},
                                           KeywordCase{.word = "_", .keyword = false},
                                           KeywordCase{.word = "'static", .keyword = false},
                                           KeywordCase{.word = "", .keyword = false}));

}  // namespace
}  // namespace memoed
