#include "tools/expand_source.h"

#include <optional>
#include <vector>

#include "pipeline/expand.h"
#include "syntax/parser.h"
#include "tokens/lexer.h"
#include "tokens/literal.h"
#include "tokens/printer.h"
#include "tokens/text_arena.h"

namespace memoed {

namespace {

struct MacroAttr {
  MacroKind kind = MacroKind::kMemoed;
  TokenStream args;
};

// The macro an attribute `# [ path (args)? ]` at `hash` invokes, if any. The
// path's last segment names the macro; a longer path must start at `memoed`.
std::optional<MacroAttr> macro_attribute(const TokenStream& s, size_t hash) {
  size_t open = hash + 1;
  size_t close = s.tree_end(open) - 1;
  size_t i = open + 1;
  if (i + 1 < close && s[i].is_punct(':') && s[i + 1].is_punct(':')) i += 2;
  std::vector<std::string> path;
  while (i < close && s[i].kind == TokenKind::kIdent && !s[i].raw) {
    path.emplace_back(s[i].text);
    ++i;
    if (i + 1 < close && s[i].is_punct(':') && s[i + 1].is_punct(':')) {
      i += 2;
    } else {
      break;
    }
  }
  if (path.empty() || (path.size() > 1 && path.front() != "memoed")) return std::nullopt;
  MacroAttr attr;
  const std::string& last = path.back();
  if (last == "memoed") {
    attr.kind = MacroKind::kMemoed;
  } else if (last == "once") {
    attr.kind = MacroKind::kOnce;
  } else if (last == "io_memoed") {
    attr.kind = MacroKind::kIoMemoed;
  } else if (last == "memoed_impl") {
    attr.kind = MacroKind::kMemoedImpl;
  } else {
    return std::nullopt;
  }
  if (i == close) return attr;
  if (!s[i].is_open(Delimiter::kParen) || s.tree_end(i) != close) return std::nullopt;
  attr.args.append(s, i + 1, s.tree_end(i) - 1);
  return attr;
}

bool is_outer_attribute(const TokenStream& s, size_t i, size_t end) {
  return i + 1 < end && s[i].is_punct('#') && s[i + 1].is_open(Delimiter::kBracket);
}

// Whether the output is nothing but `:: core :: compile_error ! { "..." }`
// invocations; their messages go to `messages`.
bool compile_errors(const TokenStream& out, std::vector<std::string>& messages) {
  size_t i = 0;
  while (i < out.size()) {
    if (i + 10 > out.size() || !out[i].is_punct(':') || !out[i + 1].is_punct(':') ||
        !out[i + 2].is_ident("core") || !out[i + 5].is_ident("compile_error") ||
        !out[i + 6].is_punct('!') || !out[i + 7].is_open(Delimiter::kBrace)) {
      return false;
    }
    size_t group_end = out.tree_end(i + 7);
    if (group_end != i + 10 || out[i + 8].kind != TokenKind::kLiteral) return false;
    std::optional<std::string> text = string_literal_value(out[i + 8].text);
    messages.push_back(text ? *text : std::string(out[i + 8].text));
    i = group_end;
  }
  return !messages.empty();
}

// One entry per generated item: an item ends after a top-level `;` or brace
// group.
std::vector<std::string> print_items(const TokenStream& out) {
  std::vector<std::string> items;
  size_t line_begin = 0;
  for (size_t i = 0; i < out.size(); i = out.tree_end(i)) {
    bool ends_item = out[i].is_punct(';') || out[i].is_open(Delimiter::kBrace);
    size_t next = out.tree_end(i);
    if (ends_item || next == out.size()) {
      items.push_back(print(out, line_begin, next));
      line_begin = next;
    }
  }
  return items;
}

// The byte offset a span of the lexed source points at: the attribute for
// the call site, and the place of a located span.
uint32_t offset_of(SpanId span, SpanId attr_span) {
  if (span == kCallSite) return attr_span;
  return span & ~kLocatedAtBit;
}

FunctionExpansion describe(const Result<TokenStream>& result, SpanId attr_span) {
  FunctionExpansion f;
  if (!result.ok()) {
    f.kind = FunctionExpansion::Kind::kStop;
    f.texts.push_back(result.error().message);
    f.offsets.push_back(offset_of(result.error().start, attr_span));
    return f;
  }
  const TokenStream& out = result.value();
  if (compile_errors(out, f.texts)) {
    f.kind = FunctionExpansion::Kind::kErrors;
    // Each compile error is 10 tokens; its first carries the start span.
    for (size_t i = 0; i < f.texts.size(); ++i) {
      f.offsets.push_back(offset_of(out[i * 10].span, attr_span));
    }
    return f;
  }
  f.texts = print_items(out);
  f.offsets.push_back(attr_span);
  return f;
}

std::string render(const FunctionExpansion& f) {
  std::string text;
  for (const std::string& t : f.texts) {
    switch (f.kind) {
      case FunctionExpansion::Kind::kItems:
        text += t;
        break;
      case FunctionExpansion::Kind::kErrors:
        text += "error: " + t;
        break;
      case FunctionExpansion::Kind::kStop:
        text += "error (stop): " + t;
        break;
    }
    text += '\n';
  }
  return text;
}

// How many brace groups may be tried as the body before the first is taken.
constexpr int kMaxBodyTries = 4;

class Walker {
 public:
  explicit Walker(const TokenStream& s) : s_(s) {}

  void walk(size_t begin, size_t end, int depth) {
    if (depth > syntax::kMaxNesting) return;
    size_t i = begin;
    while (i < end) {
      if (is_outer_attribute(s_, i, end)) {
        i = attributed(i, end);
        continue;
      }
      if (s_[i].kind == TokenKind::kOpen && !s_[i].opaque) {
        walk(i + 1, s_.tree_end(i) - 1, depth + 1);
      }
      i = s_.tree_end(i);
    }
  }

  std::vector<FunctionExpansion> take() { return std::move(functions_); }

 private:
  // A run of outer attributes at `i`: expands the item after it when one of
  // them is a macro of ours; returns where scanning goes on.
  size_t attributed(size_t i, size_t end) {
    std::vector<syntax::TokenRange> attrs;
    std::optional<MacroAttr> macro;
    size_t macro_index = 0;
    size_t j = i;
    while (is_outer_attribute(s_, j, end)) {
      size_t attr_end = s_.tree_end(j + 1);
      if (!macro) {
        macro = macro_attribute(s_, j);
        macro_index = attrs.size();
      }
      attrs.push_back({static_cast<uint32_t>(j), static_cast<uint32_t>(attr_end)});
      j = attr_end;
    }
    if (!macro) return j;

    TokenStream prefix;
    for (size_t a = 0; a < attrs.size(); ++a) {
      if (a != macro_index) prefix.append(s_, attrs[a].begin, attrs[a].end);
    }
    // The item ends at the first top-level brace group after which it parses
    // as one function (a brace group may come earlier, in a const generic
    // default), or at a `;`.
    std::optional<TokenStream> item;
    size_t item_end = end;
    int tries = 0;
    for (size_t k = j; k < end && tries < kMaxBodyTries; k = s_.tree_end(k)) {
      bool brace = s_[k].is_open(Delimiter::kBrace);
      if (!brace && !s_[k].is_punct(';')) continue;
      TokenStream candidate = prefix;
      candidate.append(s_, j, s_.tree_end(k));
      bool parses = syntax::parse_fn_item(candidate).ok();
      ++tries;
      if (!item || parses) {
        item = std::move(candidate);
        item_end = s_.tree_end(k);
      }
      // An impl block ends at its first brace group, its body.
      if (parses || !brace || macro->kind == MacroKind::kMemoedImpl) break;
    }
    if (!item) {
      item = prefix;
      item->append(s_, j, end);
    }
    functions_.push_back(
        describe(expand(macro->kind, macro->args, *item), s_[attrs[macro_index].begin].span));
    return item_end;
  }

  const TokenStream& s_;
  std::vector<FunctionExpansion> functions_;
};

}  // namespace

SourceExpansion expand_functions(std::string_view source) {
  SourceExpansion result;
  // Only strings leave: the tokens' text is freed on return.
  TextArena arena;
  TextArenaScope scope(arena);
  Result<TokenStream> lexed = lex_with_offsets(source);
  if (!lexed.ok()) {
    result.lex_error = lexed.error().message;
    result.lex_error_offset = lexed.error().start == kCallSite ? 0 : lexed.error().start;
    return result;
  }
  Walker walker(lexed.value());
  walker.walk(0, lexed.value().size(), 0);
  result.functions = walker.take();
  return result;
}

std::string expand_source(std::string_view source) {
  SourceExpansion expansion = expand_functions(source);
  if (expansion.lex_error) return "error (lex): " + *expansion.lex_error + "\n";
  std::string text;
  for (const FunctionExpansion& f : expansion.functions) {
    if (!text.empty()) text += '\n';
    text += render(f);
  }
  return text;
}

}  // namespace memoed
