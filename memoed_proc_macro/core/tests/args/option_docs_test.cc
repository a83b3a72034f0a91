// The option docs against the option tables: README.md's options table and
// the options table of each attribute's page (memoed/src/proc_macro.rs) name
// exactly the options of the macro's `options.def`, so an option added to a
// table and not to the docs, or dropped from a table and kept in them, fails.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace memoed {
namespace {

using Keys = std::set<std::string>;

#define MEMOED_KEY(key, kind) #key,
const Keys kMemoedKeys = {
#define MEMOED_OPTION MEMOED_KEY
#include "memoed/options.def"
};
const Keys kOnceKeys = {
#define MEMOED_OPTION MEMOED_KEY
#include "once/options.def"
};
const Keys kIoMemoedKeys = {
#define MEMOED_OPTION MEMOED_KEY
#include "io_memoed/options.def"
};
#undef MEMOED_KEY

std::vector<std::string> read_lines(const std::string& relative) {
  std::ifstream in(std::string(MEMOED_REPO_DIR) + "/" + relative);
  EXPECT_TRUE(in) << "cannot read " << relative;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cells of a Markdown table row, split at the bars that are not escaped
// (`\|e\| ...` is one cell).
std::vector<std::string> cells(std::string_view row) {
  std::vector<std::string> out;
  std::string cell;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      out.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  // The text before the first bar is no cell; the one after the last neither.
  if (!out.empty()) out.erase(out.begin());
  return out;
}

// The option keys a cell names: each backticked name, up to a blank or `=`
// (`` `size = N` `` names `size`).
Keys keys_in(std::string_view cell) {
  Keys keys;
  for (size_t open = cell.find('`'); open != std::string_view::npos;) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    std::string_view name = cell.substr(open + 1, close - open - 1);
    name = name.substr(0, name.find_first_of(" ="));
    if (!name.empty()) keys.insert(std::string(name));
    open = cell.find('`', close + 1);
  }
  return keys;
}

bool is_separator(const std::vector<std::string>& row) {
  return !row.empty() && row[0].find("---") != std::string::npos;
}

// README.md's options table: a row of option names, then one column per
// macro, in the order of the heading, non-empty where the macro takes them.
Keys readme_keys(std::string_view macro) {
  const std::vector<std::string> lines = read_lines("README.md");
  size_t i = 0;
  while (i < lines.size() && lines[i] != "## Options") ++i;
  while (i < lines.size() && lines[i].rfind("|", 0) != 0) ++i;
  if (i == lines.size()) {
    ADD_FAILURE() << "README.md has no options table under `## Options`";
    return {};
  }
  const std::vector<std::string> heading = cells(lines[i]);
  size_t column = 0;
  while (column < heading.size() && keys_in(heading[column]) != Keys{std::string(macro)}) {
    ++column;
  }
  EXPECT_LT(column, heading.size()) << "README.md's options table has no column `" << macro << "`";
  Keys keys;
  for (++i; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
    const std::vector<std::string> row = cells(lines[i]);
    if (is_separator(row) || column >= row.size()) continue;
    if (row[column].find_first_not_of(' ') == std::string::npos) continue;
    for (const std::string& key : keys_in(row[0])) keys.insert(key);
  }
  return keys;
}

// The first column of the `# Options` table in the doc comment above
// `pub use memoed_proc_macro::<macro>;`.
Keys page_keys(std::string_view macro) {
  const std::vector<std::string> lines = read_lines("memoed/src/proc_macro.rs");
  const std::string item = "pub use memoed_proc_macro::" + std::string(macro) + ";";
  Keys keys;
  bool in_options = false;
  for (const std::string& line : lines) {
    if (line == item) return keys;
    if (line.rfind("///", 0) != 0) {
      // Attributes (also spread over lines) and plain comments sit between
      // doc lines; an empty line or another item ends these docs.
      if (line.empty() || std::isalpha(static_cast<unsigned char>(line[0]))) {
        keys.clear();
        in_options = false;
      }
      continue;
    }
    std::string_view text = std::string_view(line).substr(3);
    if (text.rfind(" # ", 0) == 0) in_options = text == " # Options";
    if (!in_options || text.rfind(" |", 0) != 0) continue;
    const std::vector<std::string> row = cells(text);
    if (row.empty() || is_separator(row) || row[0] == " option ") continue;
    for (const std::string& key : keys_in(row[0])) keys.insert(key);
  }
  ADD_FAILURE() << "memoed/src/proc_macro.rs has no `" << item << "`";
  return {};
}

struct DocCase {
  std::string_view macro;
  const Keys* table;
};

class OptionDocsTest : public ::testing::TestWithParam<DocCase> {};

TEST_P(OptionDocsTest, ReadmeNamesEveryOption) {
  EXPECT_EQ(readme_keys(GetParam().macro), *GetParam().table);
}

TEST_P(OptionDocsTest, AttributePageNamesEveryOption) {
  EXPECT_EQ(page_keys(GetParam().macro), *GetParam().table);
}

INSTANTIATE_TEST_SUITE_P(Macros, OptionDocsTest,
                         ::testing::Values(DocCase{"memoed", &kMemoedKeys},
                                           DocCase{"once", &kOnceKeys},
                                           DocCase{"io_memoed", &kIoMemoedKeys}),
                         [](const auto& info) { return std::string(info.param.macro); });

// The parsing above, on a row it must split right.
TEST(OptionDocsTest, EscapedBarStaysInItsCell) {
  EXPECT_EQ(cells("| `map_error = \"\\|e\\| ...\"` | | required |"),
            (std::vector<std::string>{" `map_error = \"|e| ...\"` ", " ", " required "}));
  EXPECT_EQ(keys_in(" `key = \"Type\"`, `convert = \"{ ... }\"` "), (Keys{"convert", "key"}));
}

}  // namespace
}  // namespace memoed
