/*
 * Checks how the three macro argument readers turn attribute text into a record or a list of
 * errors. Most cases take one path: the text is lexed into a token stream, the reader runs on it,
 * and the outcome is rendered as text and compared with the case. A record is rendered by walking
 * its macro's option table, an error list by resolving each span against the stream that was read.
 * The remaining tests look at key suggestions, at the recorded places of options, and at values
 * wrapped in invisible groups.
 */
#include "args/record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "args/arg_tokens.h"
#include "io_memoed/macro_args.h"
#include "memoed/macro_args.h"
#include "once/macro_args.h"
#include "syntax/syntax_test_util.h"

namespace memoed::args {
namespace {

using testing::describe;
using testing::spanned;

// The fields that differ from their defaults, in declaration order:
// `name="X"`, `size=100`, `result`, `time_refresh=false` (optional flags); a
// required text always.
class FieldList {
 public:
  // False prints nothing, so an option switched off and one left out look the same: `result =
  // false, option = "false"` is expected to give the empty string.
  void field(std::string_view key, bool v) {
    if (v) add(std::string(key));
  }
  // The test is for presence, not for the value inside. A given false therefore prints
  // `time_refresh=false`, while an absent flag prints nothing; the plain bool overload cannot show
  // that difference.
  void field(std::string_view key, const std::optional<bool>& v) {
    if (v) add(std::string(key) + (*v ? "=true" : "=false"));
  }
  // Prints even an empty text, since a required field has no absent state. The text goes in raw,
  // without escaping, so a name holding a quote and a newline shows them as they are in the
  // expected string.
  void field(std::string_view key, const std::string& v) {
    add(std::string(key) + "=\"" + v + "\"");
  }
  // Passes the inner string on to the overload above. Presence decides here too: a given empty
  // text would print as `name=""` and not vanish.
  void field(std::string_view key, const std::optional<std::string>& v) {
    if (v) field(key, *v);
  }
  // The whole-store mode prints as a bare key, like a flag, so `sync_writes` and `sync_writes =
  // true` give the same text. A mode other than the two named prints nothing, which is what
  // `sync_writes = "false"` expects.
  void field(std::string_view key, args::WriteMode v) {
    if (v == args::WriteMode::kWholeStore) add(std::string(key));
    if (v == args::WriteMode::kPerKey) add(std::string(key) + "=\"per_key\"");
  }
  // Prints in decimal whatever base the attribute used, so `time = 0x3c` shows as `time=60`. A
  // given zero still prints, as only absence is silent.
  void field(std::string_view key, const std::optional<uint64_t>& v) {
    if (v) add(std::string(key) + "=" + std::to_string(*v));
  }
  // Puts one blank between fields and none before the first or after the last, so the expected
  // strings can be compared exactly. Fields appear in the order of the calls.
  void add(std::string field) {
    if (!out_.empty()) out_ += " ";
    out_ += std::move(field);
  }
  std::string str() const { return out_; }

 private:
  std::string out_;
};

// Every option of the macro's table, so none goes unchecked.
#define MEMOED_FIELD(key, kind) f.field(#key, a.key);

// Each row of the table becomes a call such as `f.field("size", a.size)`, and the type of the
// member picks the overload. Output follows the order of the table and not of the attribute: `time
// = 0b11_1100, size = 0o74` gives `size=60 time=60`. A member type that fits no overload stops the
// build, so a new kind of option needs one in FieldList.
std::string fields_of(const MacroArgs& a) {
  FieldList f;
#define MEMOED_OPTION MEMOED_FIELD
#include "memoed/options.def"
  return f.str();
}

// Shares its name with the other two so that `check` can call `fields_of` on whichever record it
// was given; the argument type selects the table.
std::string fields_of(const OnceMacroArgs& a) {
  FieldList f;
#define MEMOED_OPTION MEMOED_FIELD
#include "once/options.def"
  return f.str();
}

// Here the required `map_error` prints in every successful read, so each expected string of this
// record has to contain it.
std::string fields_of(const IOMacroArgs& a) {
  FieldList f;
#define MEMOED_OPTION MEMOED_FIELD
#include "io_memoed/options.def"
  return f.str();
}

#undef MEMOED_FIELD

// A read that succeeds gives `fields`; one that fails gives `errors`, each
// as "message @ first token..last token".
struct ReadCase {
  // The text between the parentheses of the attribute, as a user would write it.
  std::string_view attr;
  // Left empty, it expects a successful read in which no option differs from its default. It is
  // not looked at when the read fails.
  std::string_view fields = "";
  // Empty means the read must succeed. Otherwise the whole list must match, in order and in
  // number, so a surplus error fails the case as surely as a missing one.
  std::vector<std::string> errors = {};
};

// `«` and `»` in `attr` make invisible groups, as `$m:meta` fragments come.
template <class Record, class Reader>
void check(const ReadCase& c, Reader read) {
  const bool grouped = c.attr.find("«") != std::string_view::npos;
  TokenStream s = grouped ? syntax::testing::lex_grouped(c.attr) : spanned(c.attr);
  // The stream stays in a local because the errors hold spans, not text, and `describe` needs the
  // same tokens to turn them back into something like `size..20`.
  ReadResult<Record> result = read(s);
  if (!result.ok()) {
    EXPECT_EQ(describe(s, result.error()), c.errors) << c.attr;
    // Needed beside the comparison above: if a read failed with an empty error list, that list
    // would equal the empty `errors` of a success case and the failure would pass unnoticed.
    EXPECT_FALSE(c.errors.empty()) << c.attr << ": unexpected failure";
  } else {
    // Without this a failure case could pass by mistake: its `fields` is usually left empty, which
    // equals the rendering of a record with only default values.
    EXPECT_TRUE(c.errors.empty()) << c.attr << ": read although errors were expected";
    EXPECT_EQ(fields_of(result.value()), c.fields) << c.attr;
  }
}

// Adds nothing to the gtest base, but gives the cases of this reader their own suite name, to
// which the several instantiations below attach.
class MacroArgsTest : public ::testing::TestWithParam<ReadCase> {};
// The record type is spelled out because `check` uses it only in its body, where it cannot be
// deduced from the reader passed in.
TEST_P(MacroArgsTest, Reads) { check<MacroArgs>(GetParam(), read_macro_args); }

// Each option in its own invisible group: errors about an item cover its
// group, which is where the compiler shows the fragment.
INSTANTIATE_TEST_SUITE_P(
    MetaFragments, MacroArgsTest,
    ::testing::Values(
        ReadCase{.attr = "«size = 10», «result»", .fields = "size=10 result"},
        ReadCase{.attr = "«time = «60»»", .fields = "time=60"},
        ReadCase{.attr = "«sise = 10»",
                 .errors = {"Unknown field: `sise`. Did you mean `size`? @ <none>"}},
        ReadCase{.attr = "«size = 10», «size = 20»", .errors = {"Duplicate field `size` @ <none>"}},
        ReadCase{.attr = "«name»", .errors = {"Unexpected meta-item format `word` @ <none>"}},
        ReadCase{.attr = "«size = \"ten\"»", .errors = {"Unknown literal value `ten` @ \"ten\""}},
        ReadCase{.attr = "«\"size\"»",
                 .errors = {"Unexpected meta-item format `literal` @ <none>"}}));

// Accepted spellings. A flag may be a bare word, a bool or a bool in a string; a number may be a
// literal in any base, with suffix or underscores, or decimal digits in a string. For example
// 0x3c, 0b11_1100 and 0o74 are all 60. The largest accepted number is 18446744073709551615, the
// top of uint64_t, in both forms. A trailing comma and a leading `::` on the key are allowed.
INSTANTIATE_TEST_SUITE_P(
    Values, MacroArgsTest,
    ::testing::Values(
        ReadCase{.attr = "", .fields = ""},
        ReadCase{.attr = "size = 100, time = 60", .fields = "size=100 time=60"},
        ReadCase{.attr = "result", .fields = "result"},
        ReadCase{.attr = "result = true", .fields = "result"},
        ReadCase{.attr = "result = \"true\"", .fields = "result"},
        ReadCase{.attr = "result = false, option = \"false\"", .fields = ""},
        ReadCase{.attr = "result, option", .fields = "result option"},
        ReadCase{.attr = "time = 0x3c", .fields = "time=60"},
        ReadCase{.attr = "time = 60u8", .fields = "time=60"},
        ReadCase{.attr = "time = \"60\"", .fields = "time=60"},
        ReadCase{.attr = "time = 0b11_1100, size = 0o74", .fields = "size=60 time=60"},
        ReadCase{.attr = "time = 6_0", .fields = "time=60"},
        ReadCase{.attr = "time = \"+60\"", .fields = "time=60"},
        ReadCase{.attr = "time = \"0060\"", .fields = "time=60"},
        ReadCase{.attr = "size = 18446744073709551615", .fields = "size=18446744073709551615"},
        ReadCase{.attr = "time = \"18446744073709551615\"", .fields = "time=18446744073709551615"},
        ReadCase{.attr = "name = \"FIB\"", .fields = "name=\"FIB\""},
        ReadCase{.attr = "name = \"a\\\"b\\n\"", .fields = "name=\"a\"b\n\""},
        ReadCase{.attr = "key = r#\"(u32, \"x\")\"#", .fields = "key=\"(u32, \"x\")\""},
        ReadCase{.attr = "ty = \"memoed::UnboundCache<u32, u32>\", create = \"{ x() }\"",
                 .fields = "ty=\"memoed::UnboundCache<u32, u32>\" create=\"{ x() }\""},
        ReadCase{.attr = "unbound, time_refresh, sync_writes, with_memoed_flag, result_fallback",
                 .fields = "unbound time_refresh sync_writes with_memoed_flag result_fallback"},
        // `sync_writes` is a flag or the word `per_key`, as a string.
        ReadCase{.attr = "sync_writes = \"per_key\", shards = 16",
                 .fields = "sync_writes=\"per_key\" shards=16"},
        ReadCase{.attr = "sync_writes = true", .fields = "sync_writes"},
        ReadCase{.attr = "sync_writes = \"false\"", .fields = ""},
        ReadCase{.attr = "::size = 3", .fields = "size=3"},
        ReadCase{.attr = "key = \"u32\", convert = \"{ a }\",",
                 .fields = "key=\"u32\" convert=\"{ a }\""}));

// The place shown tells what is blamed: an unknown, duplicate or misshapen item is covered from
// its key to its last token, a bad value only by itself. Numbers in strings are read more strictly
// than literals: `"1_000"` and `"0x3c"` are refused, although `6_0` and `0x3c` pass without
// quotes. One above the uint64_t maximum fails in both forms, but with different messages. Key
// names and the words true and false are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Errors, MacroArgsTest,
    ::testing::Values(
        ReadCase{.attr = ",", .errors = {"expected identifier or literal @ ,"}},
        ReadCase{.attr = "size = 10, size = 20", .errors = {"Duplicate field `size` @ size..20"}},
        // The failed first occurrence still counts as seen.
        ReadCase{.attr = "size = \"ten\", size = 20",
                 .errors = {"Unknown literal value `ten` @ \"ten\"",
                            "Duplicate field `size` @ size..20"}},
        ReadCase{.attr = "sise = 10",
                 .errors = {"Unknown field: `sise`. Did you mean `size`? @ sise..10"}},
        ReadCase{.attr = "tim = 10",
                 .errors = {"Unknown field: `tim`. Did you mean `time`? @ tim..10"}},
        ReadCase{.attr = "ttl = 10", .errors = {"Unknown field: `ttl` @ ttl..10"}},
        ReadCase{.attr = "sync_writes = \"per key\"",
                 .errors = {"Unknown literal value `per key` @ \"per key\""}},
        ReadCase{.attr = "sync_writes = per_key", .errors = {"Unexpected type `path` @ per_key"}},
        ReadCase{.attr = "Size = 10",
                 .errors = {"Unknown field: `Size`. Did you mean `size`? @ Size..10"}},
        ReadCase{.attr = "Result",
                 .errors = {"Unknown field: `Result`. Did you mean `result`? @ Result"}},
        ReadCase{.attr = "a::b = 1", .errors = {"Unknown field: `a::b` @ a..1"}},
        ReadCase{.attr = "r#name = \"x\"",
                 .errors = {"Unknown field: `r#name`. Did you mean `name`? @ r#name..\"x\""}},
        ReadCase{.attr = "type = \"u32\"",
                 .errors = {"expected identifier, found keyword `type` @ type"}},
        ReadCase{.attr = "\"size\"",
                 .errors = {"Unexpected meta-item format `literal` @ \"size\""}},
        ReadCase{.attr = "true", .errors = {"Unexpected meta-item format `literal` @ true"}},
        ReadCase{.attr = "result = \"yes\"", .errors = {"Unknown literal value `yes` @ \"yes\""}},
        ReadCase{.attr = "result = \"True\"",
                 .errors = {"Unknown literal value `True` @ \"True\""}},
        ReadCase{.attr = "result = 1", .errors = {"Unexpected type `int` @ 1"}},
        ReadCase{.attr = "name", .errors = {"Unexpected meta-item format `word` @ name"}},
        ReadCase{.attr = "size", .errors = {"Unexpected meta-item format `word` @ size"}},
        ReadCase{.attr = "key = u32", .errors = {"Unexpected type `path` @ u32"}},
        ReadCase{.attr = "name = 'x'", .errors = {"Unexpected type `char` @ 'x'"}},
        ReadCase{.attr = "result = 'x'", .errors = {"Unexpected type `char` @ 'x'"}},
        ReadCase{.attr = "name = true", .errors = {"Unexpected type `bool` @ true"}},
        ReadCase{.attr = "time = false", .errors = {"Unexpected type `bool` @ false"}},
        ReadCase{.attr = "name = 5", .errors = {"Unexpected type `int` @ 5"}},
        ReadCase{.attr = "time = -1", .errors = {"Unexpected type `unary` @ -..1"}},
        ReadCase{.attr = "time = 60 * 60", .errors = {"Unexpected type `binary` @ 60..60"}},
        ReadCase{.attr = "time = \"1_000\"",
                 .errors = {"Unknown literal value `1_000` @ \"1_000\""}},
        ReadCase{.attr = "time = \"\"", .errors = {"Unknown literal value `` @ \"\""}},
        ReadCase{.attr = "time = \"+\"", .errors = {"Unknown literal value `+` @ \"+\""}},
        ReadCase{.attr = "time = \" 60\"", .errors = {"Unknown literal value ` 60` @ \" 60\""}},
        ReadCase{.attr = "time = \"-1\"", .errors = {"Unknown literal value `-1` @ \"-1\""}},
        ReadCase{.attr = "time = \"0x3c\"", .errors = {"Unknown literal value `0x3c` @ \"0x3c\""}},
        ReadCase{
            .attr = "time = \"18446744073709551616\"",
            .errors = {"Unknown literal value `18446744073709551616` @ \"18446744073709551616\""}},
        ReadCase{.attr = "size = 18446744073709551616",
                 .errors = {"number too large to fit in target type @ 18446744073709551616"}},
        ReadCase{.attr = "time = 0x1_0000_0000_0000_0000u64",
                 .errors = {"number too large to fit in target type @ 0x1_0000_0000_0000_0000u64"}},
        ReadCase{.attr = "size = 1 time = 2", .errors = {"expected `,` @ time"}},
        ReadCase{.attr = "size(1)", .errors = {"Unexpected meta-item format `list` @ size..)"}},
        ReadCase{.attr = "result[]", .errors = {"Unexpected meta-item format `list` @ result..]"}},
        ReadCase{.attr = "name{a = 1}", .errors = {"Unexpected meta-item format `list` @ name..}"}},
        // The list's own syntax error replaces the "list" error.
        ReadCase{.attr = "size(,)", .errors = {"expected identifier or literal @ ,"}},
        ReadCase{.attr = "result(x = 1 y)", .errors = {"expected `,` @ y"}},
        ReadCase{.attr = "result(type)",
                 .errors = {"expected identifier, found keyword `type` @ type"}}));

// The word in the message comes from the kind of literal, whichever option it was given to: a byte
// string is named alike for `name` and `time`. An exponent or an `f32` suffix is enough to make a
// number a float, as `1e3` and `2f32` show.
INSTANTIATE_TEST_SUITE_P(
    LiteralWords, MacroArgsTest,
    ::testing::Values(
        ReadCase{.attr = "name = b\"x\"", .errors = {"Unexpected type `byte string` @ b\"x\""}},
        ReadCase{.attr = "time = br\"x\"", .errors = {"Unexpected type `byte string` @ br\"x\""}},
        ReadCase{.attr = "result = b'x'", .errors = {"Unexpected type `byte` @ b'x'"}},
        ReadCase{.attr = "time = 1.5", .errors = {"Unexpected type `float` @ 1.5"}},
        ReadCase{.attr = "name = 1e3", .errors = {"Unexpected type `float` @ 1e3"}},
        ReadCase{.attr = "result = 2f32", .errors = {"Unexpected type `float` @ 2f32"}},
        ReadCase{.attr = "name = c\"x\"", .errors = {"Unexpected type `unknown` @ c\"x\""}}));

// Each case gives `key` an expression where a string is required, and expects the word for the
// outermost expression with a span over all of it: `x as u8` is a `cast` from `x` to `u8`. In `key
// = a = b` the first `=` belongs to the item, so the value left over is the assignment `a = b`.
// Plain `&x` is a `reference`, but `&raw const x` falls to `unknown`.
INSTANTIATE_TEST_SUITE_P(
    ExpressionWords, MacroArgsTest,
    ::testing::Values(
        ReadCase{.attr = "key = [u32]", .errors = {"Unexpected type `array` @ [..]"}},
        ReadCase{.attr = "key = [0; 2]", .errors = {"Unexpected type `repeat` @ [..]"}},
        ReadCase{.attr = "key = { u32 }", .errors = {"Unexpected type `block` @ {..}"}},
        ReadCase{.attr = "key = f(1)", .errors = {"Unexpected type `call` @ f..)"}},
        ReadCase{.attr = "key = x as u8", .errors = {"Unexpected type `cast` @ x..u8"}},
        ReadCase{.attr = "key = |x| x", .errors = {"Unexpected type `closure` @ |..x"}},
        ReadCase{.attr = "key = a.b", .errors = {"Unexpected type `field` @ a..b"}},
        ReadCase{.attr = "key = a.b()", .errors = {"Unexpected type `method_call` @ a..)"}},
        ReadCase{.attr = "key = a[0]", .errors = {"Unexpected type `index` @ a..]"}},
        ReadCase{.attr = "key = _", .errors = {"Unexpected type `infer` @ _"}},
        ReadCase{.attr = "key = concat!(\"a\")", .errors = {"Unexpected type `macro` @ concat..)"}},
        ReadCase{.attr = "key = (u32)", .errors = {"Unexpected type `paren` @ (..)"}},
        ReadCase{.attr = "key = (u32, u64)", .errors = {"Unexpected type `tuple` @ (..)"}},
        ReadCase{.attr = "key = std::string::String",
                 .errors = {"Unexpected type `path` @ std..String"}},
        ReadCase{.attr = "key = 1..2", .errors = {"Unexpected type `range` @ 1..2"}},
        ReadCase{.attr = "key = &x", .errors = {"Unexpected type `reference` @ &..x"}},
        ReadCase{.attr = "key = x?", .errors = {"Unexpected type `try` @ x..?"}},
        ReadCase{.attr = "key = !x", .errors = {"Unexpected type `unary` @ !..x"}},
        ReadCase{.attr = "key = S { a: 1 }", .errors = {"Unexpected type `struct` @ S..}"}},
        ReadCase{.attr = "key = if a { b } else { c }", .errors = {"Unexpected type `if` @ if..}"}},
        ReadCase{.attr = "key = match x {}", .errors = {"Unexpected type `match` @ match..}"}},
        ReadCase{.attr = "key = loop {}", .errors = {"Unexpected type `loop` @ loop..}"}},
        ReadCase{.attr = "key = unsafe { x }", .errors = {"Unexpected type `unsafe` @ unsafe..}"}},
        ReadCase{.attr = "key = async {}", .errors = {"Unexpected type `async` @ async..}"}},
        ReadCase{.attr = "key = x.await", .errors = {"Unexpected type `await` @ x..await"}},
        ReadCase{.attr = "key = a = b", .errors = {"Unexpected type `assign` @ a..b"}},
        ReadCase{.attr = "key = a += b", .errors = {"Unexpected type `binary` @ a..b"}},
        ReadCase{.attr = "key = break", .errors = {"Unexpected type `break` @ break"}},
        ReadCase{.attr = "key = continue", .errors = {"Unexpected type `continue` @ continue"}},
        ReadCase{.attr = "key = return 1", .errors = {"Unexpected type `return` @ return..1"}},
        ReadCase{.attr = "key = while x {}", .errors = {"Unexpected type `while` @ while..}"}},
        ReadCase{.attr = "key = for x in y {}", .errors = {"Unexpected type `for_loop` @ for..}"}},
        ReadCase{.attr = "key = const { 1 }", .errors = {"Unexpected type `const` @ const..}"}},
        ReadCase{.attr = "key = try { 1 }", .errors = {"Unexpected type `try_block` @ try..}"}},
        ReadCase{.attr = "key = yield 1", .errors = {"Unexpected type `yield` @ yield..1"}},
        ReadCase{.attr = "key = let x = y", .errors = {"Unexpected type `let` @ let..y"}},
        ReadCase{.attr = "key = &raw const x", .errors = {"Unexpected type `unknown` @ &..x"}},
        ReadCase{.attr = "key = 'a: loop {}", .errors = {"Unexpected type `loop` @ '..}"}},
        // The expression ends at the top-level comma; the next item is read.
        ReadCase{.attr = "key = f(a, b), name",
                 .errors = {"Unexpected type `call` @ f..)",
                            "Unexpected meta-item format `word` @ name"}}));

// Every item is examined and adds at most one error, in item order.
INSTANTIATE_TEST_SUITE_P(
    ErrorOrder, MacroArgsTest,
    ::testing::Values(ReadCase{
        .attr = "ttl = 1, size = \"x\", name, size = 2, \"lit\", time = 5, result = 2",
        .errors = {"Unknown field: `ttl` @ ttl..1", "Unknown literal value `x` @ \"x\"",
                   "Unexpected meta-item format `word` @ name", "Duplicate field `size` @ size..2",
                   "Unexpected meta-item format `literal` @ \"lit\"",
                   "Unexpected type `int` @ 2"}}));

// A separate fixture, since a gtest parameter suite runs every one of its cases through the same
// test body, and these need another reader.
class OnceMacroArgsTest : public ::testing::TestWithParam<ReadCase> {};
TEST_P(OnceMacroArgsTest, Reads) { check<OnceMacroArgs>(GetParam(), read_once_macro_args); }

// Options are checked against this macro's own table: `size` and `time_refresh`, which the cases
// above read without error, are unknown fields here.
INSTANTIATE_TEST_SUITE_P(
    Table, OnceMacroArgsTest,
    ::testing::Values(
        ReadCase{.attr = "", .fields = ""},
        ReadCase{.attr = "name = \"V\", time = 5, sync_writes, result, option, with_memoed_flag",
                 .fields = "name=\"V\" time=5 sync_writes result option with_memoed_flag"},
        // No key of this record is similar enough to suggest.
        ReadCase{.attr = "size = 10", .errors = {"Unknown field: `size` @ size..10"}},
        ReadCase{.attr = "tme = 1",
                 .errors = {"Unknown field: `tme`. Did you mean `time`? @ tme..1"}},
        // Four shared leading characters lift `time` above the threshold.
        ReadCase{.attr = "time_refresh",
                 .errors = {"Unknown field: `time_refresh`. Did you mean `time`? @ time_refresh"}},
        ReadCase{.attr = "time = 1, time = 2", .errors = {"Duplicate field `time` @ time..2"}}));

// Separate for the same reason: its cases must go through `read_io_macro_args`, which, unlike the
// other two readers, refuses an empty attribute.
class IOMacroArgsTest : public ::testing::TestWithParam<ReadCase> {};
TEST_P(IOMacroArgsTest, Reads) { check<IOMacroArgs>(GetParam(), read_io_macro_args); }

// `map_error` is required, so even the empty attribute fails, and the error is placed at the call
// site because there is no token to point to. A successful case must therefore supply it, whatever
// option it is really about.
INSTANTIATE_TEST_SUITE_P(
    Table, IOMacroArgsTest,
    ::testing::Values(
        ReadCase{.attr = "", .errors = {"Missing field `map_error` @ call site"}},
        ReadCase{.attr = "disk", .errors = {"Missing field `map_error` @ call site"}},
        ReadCase{.attr = "map_error = \"|e| e.to_string()\"",
                 .fields = "map_error=\"|e| e.to_string()\""},
        // Present-and-false differs from absent.
        ReadCase{.attr = "map_error = \"|e| e\", time_refresh = false",
                 .fields = "map_error=\"|e| e\" time_refresh=false"},
        ReadCase{
            .attr = "map_error = \"e\", time_refresh, sync_to_disk_on_cache_change = \"false\"",
            .fields = "map_error=\"e\" time_refresh=true sync_to_disk_on_cache_change=false"},
        ReadCase{
            .attr = "map_error = \"e\", disk, disk_dir = \"/tmp\", redis, "
                    "cache_prefix_block = \"{ p }\", name = \"N\", time = 9, key = \"u8\", "
                    "convert = \"{ k }\", with_memoed_flag, ty = \"T\", create = \"{ c }\", "
                    "connection_config = \"cfg()\"",
            .fields = "map_error=\"e\" disk disk_dir=\"/tmp\" redis cache_prefix_block=\"{ p }\" "
                      "name=\"N\" time=9 key=\"u8\" convert=\"{ k }\" with_memoed_flag ty=\"T\" "
                      "create=\"{ c }\" connection_config=\"cfg()\""},
        // Missing fields come after the item errors.
        ReadCase{.attr = "disk = 1, ttl = 2",
                 .errors = {"Unexpected type `int` @ 1", "Unknown field: `ttl` @ ttl..2",
                            "Missing field `map_error` @ call site"}},
        // A given but unconvertible field is not also missing.
        ReadCase{.attr = "map_error = 1", .errors = {"Unexpected type `int` @ 1"}},
        ReadCase{.attr = "map_error(x)",
                 .errors = {"Unexpected meta-item format `list` @ map_error..)"}},
        ReadCase{.attr = "map_error", .errors = {"Unexpected meta-item format `word` @ map_error"}},
        ReadCase{.attr = "map_err = \"e\"",
                 .errors = {"Unknown field: `map_err`. Did you mean `map_error`? @ map_err..\"e\"",
                            "Missing field `map_error` @ call site"}},
        // A syntax error is the only error: no missing-field error follows.
        ReadCase{.attr = "disk redis", .errors = {"expected `,` @ redis"}}));

// Suggestions: the best score above 0.8 wins, the earlier field on ties.
struct SuggestCase {
  // The key as the user wrote it, which matches none of the fields.
  std::string_view key;
  // The candidates, in table order; the order matters only when two of them score the same.
  std::vector<std::string_view> fields;
  // An index into `fields`, or nullopt when no candidate is close enough.
  std::optional<size_t> suggestion;
};

// For `tim`, `time` wins at index 1 as well as at index 0, so the score decides before the
// position. `abd` and `abe` tie for `abc`, and index 0 wins in either order. Putting `xyz` in
// front moves the answer to 1: rejected candidates still count in the index. The pair scoring
// exactly 0.8 shares seven of its ten characters in place, and not the first one.
TEST(SuggestField, Table) {
  const SuggestCase cases[] = {
      {.key = "tim", .fields = {"time_refresh", "time"}, .suggestion = 1},
      {.key = "tim", .fields = {"time", "time_refresh"}, .suggestion = 0},
      {.key = "abc", .fields = {"abd", "abe"}, .suggestion = 0},
      {.key = "abc", .fields = {"abe", "abd"}, .suggestion = 0},
      {.key = "abc", .fields = {"xyz", "abe", "abd"}, .suggestion = 1},
      // Exactly 0.8 is not enough.
      {.key = "xbcdefghKL", .fields = {"ybcdefghMN"}, .suggestion = std::nullopt},
      {.key = "ttl", .fields = {"name", "time"}, .suggestion = std::nullopt},
      {.key = "x", .fields = {}, .suggestion = std::nullopt},
  };
  for (const SuggestCase& c : cases) {
    std::vector<FieldSpec> specs;
    // Only the key is set, and the order of `fields` is kept so that the returned index can be
    // compared with the one in the case.
    for (std::string_view f : c.fields) specs.push_back(FieldSpec{.key = f});
    EXPECT_EQ(suggest_field(c.key, specs), c.suggestion) << c.key;
  }
}

// A record knows where each given option was written: the whole item, its
// value, and which of several came last. Spans are token indexes here.
TEST(ReadMacroArgs, RecordsWhereEachOptionWasWritten) {
  // Commas and equal signs count as tokens too: `result` is 0, `key = "u32"` is 2 to 4, `size =
  // 10` is 6 to 8 and `option` is 10, with commas at 1, 5 and 9.
  TokenStream s = spanned(R"(result, key = "u32", size = 10, option)");
  ReadResult<MacroArgs> result = read_macro_args(s);
  // An ASSERT and not an EXPECT, because the lines below take the value, which exists only after a
  // successful read.
  ASSERT_TRUE(result.ok());
  // Refers into `result`, which has to stay alive as long as `places` is used.
  const OptionPlaces& places = result.value().places;
  EXPECT_EQ(places.item("result"), (SpanRange{0, 0}));
  // A bare flag has no value of its own, so the word itself serves as both item and value.
  EXPECT_EQ(places.value("result"), (SpanRange{0, 0}));
  // The item runs from the key to the end of its value, while the value below is the literal
  // alone.
  EXPECT_EQ(places.item("key"), (SpanRange{2, 4}));
  EXPECT_EQ(places.value("key"), (SpanRange{4, 4}));
  EXPECT_EQ(places.item("size"), (SpanRange{6, 8}));
  // The second of two that exclude each other is the first of another group
  // than the earliest one given.
  EXPECT_EQ(places.second_of({{"option"}, {"result"}}), (SpanRange{10, 10}));
  // `result` at 0 is the earliest, so its group is passed over and the first option of another
  // group is `key` at 2. The order in which the groups are listed has no influence: the group of
  // `result` stands second here.
  EXPECT_EQ(places.second_of({{"key", "size"}, {"result"}, {"option"}}), (SpanRange{2, 4}));
  // `size` at 6 comes before `option`, but it belongs to the same group as the earliest option,
  // `result`, and so does not conflict with it.
  EXPECT_EQ(places.second_of({{"result", "size"}, {"option"}}), (SpanRange{10, 10}));
  // Not given, or no conflict: the attribute itself.
  EXPECT_EQ(places.item("convert"), SpanRange{});
  EXPECT_EQ(places.second_of({{"ty"}, {"create"}}), SpanRange{});
  // Two options are given, but both from one group; a conflict takes options from two groups.
  EXPECT_EQ(places.second_of({{"key", "size"}, {"ty"}}), SpanRange{});
}

// A value handed over inside an invisible group is read as its contents.
TEST(ReadMacroArgs, UnwrapsInvisibleGroups) {
  struct GroupCase {
    std::string_view key;
    std::string_view inner;
    // Holds either the rendered fields or the error text, so that one comparison serves both
    // outcomes.
    std::string expected;
  };
  const GroupCase cases[] = {
      {.key = "time", .inner = "60", .expected = "time=60"},
      {.key = "name", .inner = "\"N\"", .expected = "name=\"N\""},
      {.key = "result", .inner = "true", .expected = "result"},
      {.key = "time", .inner = "-1", .expected = "Unexpected type `unary` @ -..1"},
      {.key = "time", .inner = "'c'", .expected = "Unexpected type `char` @ 'c'"},
  };
  for (const GroupCase& c : cases) {
    // Lexed on its own, so its spans count from 0, apart from those of the tokens built around it.
    TokenStream inner = spanned(c.inner);
    TokenStream s;
    // The outer tokens get spans from 100 up, far from the indexes of the inner ones. A place
    // taken from the key, the `=` or the group could then not be mistaken for one inside the
    // value.
    s.push_ident(std::string(c.key), 100);
    s.push_punct('=', false, 101);
    s.open(Delimiter::kNone, 102);
    // The contents must go in between `open` and `close` to become the body of the group.
    s.append(inner);
    s.close();
    ReadResult<MacroArgs> result = read_macro_args(s);
    std::string got;
    if (!result.ok()) {
      // The spans of the group's contents are their indexes in `inner`.
      for (const Diagnostic& d : result.error()) got += describe(inner, d);
    } else {
      got = fields_of(result.value());
      // Its value is the literal inside the group, not the group.
      EXPECT_EQ(result.value().places.value(c.key), (SpanRange{0, 0})) << c.inner;
    }
    EXPECT_EQ(got, c.expected) << c.inner;
  }
}

}  // namespace
}  // namespace memoed::args
