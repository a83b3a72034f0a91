// Golden expansions: each testdata/golden/NAME.rs is expanded as the tool
// does it and compared with NAME.expanded after whitespace normalisation.
// MEMOED_UPDATE_GOLDENS=1 rewrites the .expanded files instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/expand_source.h"

namespace memoed {
namespace {

namespace fs = std::filesystem;

fs::path golden_dir() { return fs::path(MEMOED_TESTDATA_DIR) / "golden"; }

// Stems of the `.rs` files. If the directory cannot be read, the error code leaves the list empty
// instead of throwing, and HasGoldens then fails.
std::vector<std::string> golden_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(golden_dir(), ec)) {
    if (entry.path().extension() == ".rs") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs of whitespace become one blank; leading and trailing ones go.
std::string normalise(const std::string& text) {
  // Extraction with `>>` splits at whitespace, so `" a\n  b "` becomes `"a b"`. Blanks inside
  // string literals are folded too.
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Only the exact value `1` turns updating on.
bool updating() {
  const char* v = std::getenv("MEMOED_UPDATE_GOLDENS");
  return v != nullptr && std::string(v) == "1";
}

// The parameter is the file stem shared by the input and its expected output.
class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, ExpansionMatches) {
  const fs::path rs = golden_dir() / (GetParam() + ".rs");
  const fs::path expanded = golden_dir() / (GetParam() + ".expanded");
  std::string actual = expand_source(read_file(rs));
  if (updating()) {
    std::ofstream(expanded, std::ios::binary) << actual;
    // Returns before any comparison, so an updating run does not check the expansions.
    return;
  }
  // Stops here, since read_file would give an empty string for a missing file and the comparison
  // would hide the cause.
  ASSERT_TRUE(fs::exists(expanded)) << expanded << " is missing; run with MEMOED_UPDATE_GOLDENS=1";
  EXPECT_EQ(normalise(actual), normalise(read_file(expanded))) << "actual:\n" << actual;
}

INSTANTIATE_TEST_SUITE_P(Goldens, GoldenTest, ::testing::ValuesIn(golden_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so `a-b` becomes `a_b`. Stems that differ only in such
                           // characters would clash.
                           std::string name = info.param;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

// Guards against a wrong or emptied directory, which would leave few or no cases to run.
TEST(GoldenDirTest, HasGoldens) { EXPECT_GE(golden_names().size(), 20u); }

}  // namespace
}  // namespace memoed
