// Parses every function item under directories of Rust sources.
//
//   memoed-corpus [--min-items N] [--skip NAME]... DIR...
//
// Each `*.rs` file is lexed; every `fn name` found at any depth (outside
// attributes and macro invocation bodies) is backed up over its qualifiers,
// visibility and outer attributes and taken up to its body. The item's tokens
// go through parse_fn_item, the parts it reports must tile the item token for
// token, and the body must parse as a block. Items ending in `;` go through
// parse_fn_decl. Bodies of `macro_rules!` and `macro name` definitions are
// not searched. Directories whose name contains a --skip text are left out.
// Every failure is listed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/parser.h"
#include "tokens/lexer.h"
#include "tokens/printer.h"
#include "tokens/text_arena.h"

namespace fs = std::filesystem;
using memoed::Delimiter;
using memoed::Token;
using memoed::TokenKind;
using memoed::TokenStream;
namespace syntax = memoed::syntax;

namespace {

// Tallies for the whole run, printed at the end. Each item with a body ends up in either `parsed`
// or `rejected`, while `fn` declarations ending in `;` have counters of their own. `files` counts
// just the files that lexed.
struct Counts {
  size_t items = 0;
  size_t parsed = 0;
  size_t rejected = 0;
  // Shared by items and declarations; a tiling error counts here too, and one item adds at most
  // one.
  size_t printed_differently = 0;
  size_t bodies_rejected = 0;
  size_t files = 0;
  size_t files_skipped = 0;
  size_t decls = 0;
  size_t decls_rejected = 0;
};

struct Failure {
  std::string where;
  std::string what;
};

// Token indices into the stream of the whole file. `begin` is the first attribute, visibility or
// qualifier token, `end` is one past the body or `;`, and `name` is the identifier after `fn`.
struct Found {
  size_t begin;
  size_t end;
  size_t name;
  bool has_body;
};

// `pub` and the ABI string after `extern` are not covered here; the backing-up loop in find_items
// handles them.
bool is_qualifier(const Token& t) {
  return t.is_ident("const") || t.is_ident("async") || t.is_ident("unsafe") || t.is_ident("safe") ||
         t.is_ident("extern") || t.is_ident("default");
}

// Collects function items among the trees of [begin, end) and below.
void find_items(const TokenStream& s, size_t begin, size_t end, std::vector<Found>& out,
                int depth) {
  // Bounds the recursion; groups nested deeper than this are not searched.
  if (depth > 200) return;
  // Holds the start index of each tree at this level, so one step back or forward in it crosses a
  // whole group. For `pub(crate) fn f` the entries are 0, 1, 4 and 5, and the entry before `fn` is
  // the parenthesis group.
  std::vector<size_t> trees;
  for (size_t i = begin; i < end; i = s.tree_end(i)) trees.push_back(i);
  for (size_t k = 0; k < trees.size(); ++k) {
    const Token& t = s[trees[k]];
    if (t.kind == TokenKind::kOpen) {
      // Matches the bracket group of both `#[..]` and `#![..]`.
      bool attr = t.delim == Delimiter::kBracket && k >= 1 &&
                  (s[trees[k - 1]].is_punct('#') ||
                   (s[trees[k - 1]].is_punct('!') && k >= 2 && s[trees[k - 2]].is_punct('#')));
      bool macro_body = k >= 1 && s[trees[k - 1]].is_punct('!');
      // In `macro_rules! name { .. }` an identifier stands between the `!` and the group, so the
      // test above does not catch it.
      bool macro_rules_body =
          k >= 2 && s[trees[k - 1]].kind == TokenKind::kIdent && s[trees[k - 2]].is_punct('!');
      // `macro name { .. }`, `macro name(..) { .. }`: matchers and bodies
      // hold `$` fragments, not items.
      bool decl_macro_body =
          (k >= 2 && s[trees[k - 1]].kind == TokenKind::kIdent &&
           s[trees[k - 2]].is_ident("macro")) ||
          (k >= 3 && s[trees[k - 1]].is_open(Delimiter::kParen) &&
           s[trees[k - 2]].kind == TokenKind::kIdent && s[trees[k - 3]].is_ident("macro"));
      if (!attr && !macro_body && !macro_rules_body && !decl_macro_body) {
        // close_offset counts from the opening token, so this range leaves out both delimiters.
        find_items(s, trees[k] + 1, trees[k] + t.close_offset, out, depth + 1);
      }
      continue;
    }
    // A function pointer type such as `fn(u32) -> u32` has no identifier after `fn` and is passed
    // over.
    if (!t.is_ident("fn") || k + 1 >= trees.size() || s[trees[k + 1]].kind != TokenKind::kIdent) {
      continue;
    }
    // Back up over qualifiers, visibility and outer attributes.
    size_t first = k;
    // Accepts these pieces in whatever order they come; whether the order is valid is left to the
    // parser. It stops at the first tree that cannot belong to the item, such as the `}` group of
    // the item before.
    while (first > 0) {
      const Token& p = s[trees[first - 1]];
      if (is_qualifier(p) || p.is_ident("pub")) {
        --first;
      } else if (p.kind == TokenKind::kLiteral && first >= 2 &&
                 s[trees[first - 2]].is_ident("extern")) {
        // The ABI string and its `extern` go together, as in `extern "C" fn`; a literal after
        // anything else ends the item's prefix.
        first -= 2;
      } else if (p.is_open(Delimiter::kParen) && first >= 2 &&
                 s[trees[first - 2]].is_ident("pub")) {
        first -= 2;
      } else if (p.is_open(Delimiter::kBracket) && first >= 2 &&
                 s[trees[first - 2]].is_punct('#')) {
        // The bracket must follow `#` directly, so an inner attribute `#![..]` stops the loop and
        // stays outside the item.
        first -= 2;
      } else {
        break;
      }
    }
    // Forward to the body (a brace group outside angle brackets) or `;`.
    int angle = 0;
    // Starts after the name. Groups are single trees here, so the `;` in `[u8; 4]` is not seen. If
    // neither a body nor `;` turns up, nothing is recorded.
    for (size_t j = k + 2; j < trees.size(); ++j) {
      const Token& n = s[trees[j]];
      if (n.is_punct(';')) {
        out.push_back(Found{trees[first], s.tree_end(trees[j]), trees[k + 1], false});
        break;
      }
      // A brace group inside angle brackets is a const argument, as in `-> Foo<{ N }>`, where
      // `angle` is 1 when the brace is reached.
      if (n.is_open(Delimiter::kBrace) && angle == 0) {
        out.push_back(Found{trees[first], s.tree_end(trees[j]), trees[k + 1], true});
        break;
      }
      // `->` and `=>` come as two puncts, the first one joint. Both are stepped over, or the `>`
      // of the arrow in `<F: Fn() -> u8>` would lower `angle` from 1 to 0 too early.
      if ((n.is_punct('-') || n.is_punct('=')) && n.joint && j + 1 < trees.size() &&
          s[trees[j + 1]].is_punct('>')) {
        ++j;
        continue;
      }
      if (n.is_punct('<')) ++angle;
      if (n.is_punct('>') && angle > 0) --angle;
    }
  }
}

// Line of the n-th `fn name` in the text (comments aside, close enough to
// find the item).
size_t line_of(const std::string& text, const std::string& name, size_t nth) {
  size_t pos = 0;
  size_t seen = 0;
  while ((pos = text.find(name, pos)) != std::string::npos) {
    size_t b = pos;
    size_t e = pos + name.size();
    // Looks only at the end of the name, so that `add` does not match `add_one`; the start is
    // settled by the blanks required below.
    bool word = (e >= text.size() ||
                 !(std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_'));
    // Walks back over the blanks before the name. In `fn  add` the name starts at 4 and `f` stops
    // at 2, right after `fn`. Requiring `f < b` demands at least one blank.
    size_t f = b;
    while (f > 0 && (text[f - 1] == ' ' || text[f - 1] == '\t' || text[f - 1] == '\n')) --f;
    bool after_fn = f >= 2 && text.compare(f - 2, 2, "fn") == 0 && f < b;
    if (word && after_fn) {
      if (seen == nth)
        return static_cast<size_t>(std::count(text.begin(), text.begin() + b, '\n')) + 1;
      ++seen;
    }
    pos = e;
  }
  return 0;
}

// The item's tokens with each span set to the token's own index, so an error
// tells where in the item it happened.
TokenStream item_stream(const TokenStream& s, size_t begin, size_t end) {
  TokenStream out;
  for (size_t i = begin; i < end; ++i) {
    // The copied close_offset still holds in the new stream, because it is relative to its opening
    // token.
    Token t = s[i];
    t.span = static_cast<memoed::SpanId>(i - begin);
    out.push(std::move(t));
  }
  return out;
}

// `at` is a token index, which holds only for errors from a stream built by item_stream. With `at`
// 10 in a long item, tokens 4 to 9 come before the marked one and 11 to 15 after it. A call-site
// span or an index past the end gives no context.
std::string context(const TokenStream& item, memoed::SpanId at) {
  if (at == memoed::kCallSite || at >= item.size()) return "";
  size_t b = at >= 6 ? at - 6 : 0;
  size_t e = std::min<size_t>(item.size(), at + 6);
  // Widen to whole trees at the ends is not needed for printing text.
  std::string before = memoed::print_compact(item, b, at);
  std::string here = memoed::print_compact(item, at, at + 1);
  std::string after = memoed::print_compact(item, at + 1, e);
  return " near `" + before + " >>" + here + "<< " + after + "`";
}

// Printing tokens [begin, end) and lexing the text again must give the same
// tokens: kinds, texts, delimiters and spacing of puncts.
std::string check_print(const TokenStream& item, syntax::TokenRange r, const char* what) {
  std::string printed = memoed::print(item, r.begin, r.end);
  auto again = memoed::lex(printed);
  if (!again.ok()) return std::string(what) + " prints as text that does not lex: " + printed;
  const TokenStream& t = again.value();
  // The sizes are compared first, so the loop never indexes past the range in `item`.
  bool same = t.size() == r.end - r.begin;
  for (size_t i = 0; same && i < t.size(); ++i) {
    const Token& a = item[r.begin + i];
    const Token& b = t[i];
    // The spacing of the last punct is not compared: it depends on the token that follows in the
    // item, which is not part of the printed text.
    same = a.kind == b.kind && a.text == b.text && a.raw == b.raw && a.punct == b.punct &&
           a.delim == b.delim && a.close_offset == b.close_offset &&
           (a.kind != TokenKind::kPunct || i + 1 == t.size() || a.joint == b.joint);
  }
  if (!same) return std::string(what) + " prints differently: " + printed;
  return "";
}

// Prints each part by itself as well as the whole signature, and returns the first mismatch, or an
// empty string if there is none.
std::string check_prints(const TokenStream& item, const syntax::FnItem& f) {
  std::string err;
  for (const auto& a : f.attrs) {
    if (!(err = check_print(item, a.range, "attribute")).empty()) return err;
  }
  const syntax::Signature& sig = f.sig;
  if (!(err = check_print(item, f.vis, "visibility")).empty()) return err;
  if (!(err = check_print(item, sig.range, "signature")).empty()) return err;
  if (!(err = check_print(item, sig.generics, "generics")).empty()) return err;
  for (const auto& p : sig.params) {
    if (!(err = check_print(item, p.range, "parameter")).empty()) return err;
    // For a receiver only the whole parameter is checked, not a pattern and type.
    if (p.is_receiver) continue;
    if (!(err = check_print(item, p.pattern.range, "pattern")).empty()) return err;
    if (!(err = check_print(item, p.type.range, "parameter type")).empty()) return err;
  }
  if (sig.output_type) {
    if (!(err = check_print(item, sig.output_type->range, "return type")).empty()) return err;
  }
  return check_print(item, sig.where_clause, "where clause");
}

// The parts of the item, in order, must cover it exactly.
std::string check_tiling(const TokenStream& item, const syntax::FnItem& f) {
  // Index of the first token not yet covered; each part must begin exactly here and then moves it
  // to its own end.
  uint32_t at = 0;
  auto take = [&](syntax::TokenRange r, const char* what) -> std::string {
    // An empty range means the part is absent, so its position is not looked at.
    if (r.empty()) return "";
    if (r.begin != at) return std::string(what) + " does not start where the previous part ends";
    at = r.end;
    return "";
  };
  std::string err;
  for (const auto& a : f.attrs) {
    if (!(err = take(a.range, "attribute")).empty()) return err;
  }
  if (!(err = take(f.vis, "visibility")).empty()) return err;
  const syntax::Signature& sig = f.sig;
  if (sig.range.begin != at) return "signature does not start after the visibility";
  if (!(err = take(sig.qualifiers, "qualifiers")).empty()) return err;
  if (sig.fn_token != at) return "`fn` is not after the qualifiers";
  if (sig.ident_token != at + 1) return "name is not after `fn`";
  // `fn` and the name are one token each.
  at += 2;
  if (!(err = take(sig.generics, "generics")).empty()) return err;
  if (sig.params_group != at) return "parameters are not after the name and generics";
  uint32_t close = at + item[at].close_offset;
  // Walks inside the parameter group. For `(a: u8, b: u8)` with the parenthesis at 0, the first
  // parameter is 1 to 4, the comma moves `p` to 5, the second is 5 to 8, and 8 is the closing
  // token.
  uint32_t p = at + 1;
  for (size_t i = 0; i < sig.params.size(); ++i) {
    const syntax::Param& param = sig.params[i];
    if (param.range.begin != p) return "parameter " + std::to_string(i) + " misplaced";
    if (!param.is_receiver) {
      // Holds without attributes too: the empty range must then end where the pattern begins.
      if (param.attrs.end != param.pattern.range.begin) return "pattern not after attributes";
      if (param.pattern.range.end != param.colon_token) return "colon not after pattern";
      if (param.type.range.begin != param.colon_token + 1 ||
          param.type.range.end != param.range.end)
        return "type not after colon";
    }
    p = param.range.end;
    // The comma is optional, since the last parameter may lack one.
    if (p < close && item[p].is_punct(',')) ++p;
  }
  if (!sig.variadic.empty()) {
    if (sig.variadic.begin != p) return "variadic part misplaced";
    p = sig.variadic.end;
    if (p < close && item[p].is_punct(',')) ++p;
  }
  if (p != close) return "parameters do not cover the parameter group";
  at = close + 1;
  if (!(err = take(sig.output, "return type")).empty()) return err;
  if (!sig.output.empty()) {
    // The output range includes the arrow, whose two puncts account for the `+ 2`.
    if (!sig.output_type || sig.output_type->range.begin != sig.output.begin + 2 ||
        sig.output_type->range.end != sig.output.end)
      return "return type node differs from its arrow range";
  }
  if (!(err = take(sig.where_clause, "where clause")).empty()) return err;
  if (sig.range.end != at) return "signature does not end after the where clause";
  if (f.body_token != syntax::kNoToken) {
    if (f.body_token != at) return "body is not after the signature";
    at = static_cast<uint32_t>(item.tree_end(at));
  } else {
    ++at;  // `;`
  }
  // Catches tokens left over after the body or `;`, as well as a cursor that ran too far.
  if (at != item.size()) return "parts do not reach the end of the item";
  return "";
}

}  // namespace

// Exits with 0 when all checks pass, 1 when one fails or too few items were found, and 2 when no
// directory is given.
int main(int argc, char** argv) {
  size_t min_items = 0;
  std::vector<std::string> dirs;
  std::vector<std::string> skips;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--min-items" && i + 1 < argc) {
      min_items = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--skip" && i + 1 < argc) {
      skips.emplace_back(argv[++i]);
    } else {
      dirs.push_back(a);
    }
  }
  if (dirs.empty()) {
    std::fputs("usage: memoed-corpus [--min-items N] [--skip NAME]... DIR...\n", stderr);
    return 2;
  }
  std::vector<fs::path> files;
  for (const std::string& d : dirs) {
    std::error_code ec;
    fs::recursive_directory_iterator it(d, fs::directory_options::skip_permission_denied, ec), last;
    for (; !ec && it != last; it.increment(ec)) {
      if (it->is_directory(ec)) {
        std::string name = it->path().filename().string();
        for (const std::string& sk : skips) {
          if (name.find(sk) != std::string::npos) {
            // Keeps the iterator from descending into this directory, so it has to come before the
            // next increment. The directories given as arguments are not matched against the
            // skips, as the iterator yields only what lies below them.
            it.disable_recursion_pending();
            break;
          }
        }
        continue;
      }
      if (it->path().extension() == ".rs" && it->is_regular_file(ec)) files.push_back(it->path());
    }
  }
  // Directory iteration has no fixed order; sorting keeps the failure list the same between runs.
  std::sort(files.begin(), files.end());

  Counts c;
  std::vector<Failure> failures;
  auto fail = [&](std::string where, std::string what) {
    failures.push_back(Failure{std::move(where), std::move(what)});
  };
  for (const fs::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    // Each file's token text is freed before the next file.
    memoed::TextArena arena;
    // Set up before lexing and torn down after the tokens, which are declared later. Failures hold
    // their own strings, so they outlive the arena.
    memoed::TextArenaScope scope(arena);
    auto lexed = memoed::lex(text);
    if (!lexed.ok()) {
      // Text that does not lex is counted and reported in the totals but does not fail the run.
      ++c.files_skipped;
      continue;
    }
    ++c.files;
    const TokenStream& s = lexed.value();
    std::vector<Found> found;
    find_items(s, 0, s.size(), found, 0);
    std::map<std::string, size_t> seen_names;
    for (const Found& f : found) {
      const std::string name(s[f.name].text);
      // Gives 0 for the first item of this name in the file, 1 for the second, as line_of expects.
      size_t nth = seen_names[name]++;
      // A lambda, so the text is searched for the line only when there is a failure to report.
      auto where = [&]() {
        return path.string() + ":" + std::to_string(line_of(text, name, nth)) + " fn " + name;
      };
      TokenStream item = item_stream(s, f.begin, f.end);
      if (!f.has_body) {
        ++c.decls;
        auto r = syntax::parse_fn_decl(item);
        if (!r.ok()) {
          ++c.decls_rejected;
          fail(where(),
               "declaration rejected: " + r.error().message + context(item, r.error().start));
        } else if (std::string e = check_tiling(item, r.value()) + check_prints(item, r.value());
                   !e.empty()) {
          ++c.printed_differently;
          fail(where(), "declaration printed differently: " + e);
        }
        continue;
      }
      ++c.items;
      auto r = syntax::parse_fn_item(item);
      if (!r.ok()) {
        ++c.rejected;
        fail(where(), "rejected: " + r.error().message + context(item, r.error().start));
        continue;
      }
      ++c.parsed;
      if (std::string e = check_tiling(item, r.value()) + check_prints(item, r.value());
          !e.empty()) {
        ++c.printed_differently;
        fail(where(), "printed differently: " + e);
      }
      // The body is the last tree of the item, so its range runs to the item's end. It is parsed
      // even if the printing check failed.
      uint32_t body = r.value().body_token;
      auto b =
          syntax::parse_block(item, syntax::TokenRange{body, static_cast<uint32_t>(item.size())});
      if (!b.ok()) {
        ++c.bodies_rejected;
        fail(where(), "body rejected: " + b.error().message + context(item, b.error().start));
      }
    }
  }
  for (const Failure& f : failures) std::printf("%s: %s\n", f.where.c_str(), f.what.c_str());
  std::printf(
      "items: %zu parsed: %zu rejected: %zu printed-differently: %zu bodies-rejected: %zu "
      "files-skipped: %zu\n",
      c.items, c.parsed, c.rejected, c.printed_differently, c.bodies_rejected, c.files_skipped);
  std::printf("files: %zu declarations: %zu declarations-rejected: %zu\n", c.files, c.decls,
              c.decls_rejected);
  // Skipped files are left out on purpose of the verdict; only the four failure counters decide
  // it.
  bool bad = c.rejected + c.printed_differently + c.bodies_rejected + c.decls_rejected > 0;
  // Without a minimum, a run that found no items at all would pass.
  if (c.items < min_items) {
    std::printf("too few items: %zu < %zu\n", c.items, min_items);
    bad = true;
  }
  return bad ? 1 : 0;
}
