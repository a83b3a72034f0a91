#include "tokens/quote.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tokens/lexer.h"
#include "tokens/text_arena.h"

namespace memoed {
namespace {

// The start of a template, for stop messages that must say which template
// went wrong without quoting pages of it.
std::string template_excerpt(std::string_view tmpl) {
  constexpr size_t kMax = 60;
  std::string out(tmpl.substr(0, kMax));
  if (tmpl.size() > kMax) out += "...";
  return out;
}

// Whether template token `i` starts `#name` or `#(...)`.
bool starts_placeholder(const TokenStream& t, size_t i) {
  return t[i].is_punct('#') && i + 1 < t.size() &&
         (t[i + 1].kind == TokenKind::kIdent || t[i + 1].is_open(Delimiter::kParen));
}

// A lexed template, made ready for filling. A punct written directly before
// a placeholder is not joint: it must not fuse with whatever the fragment
// starts with. `next_stop[i]` is the first token at or after `i` that starts
// a placeholder or a repetition, or opens or closes a group holding one;
// filling copies the tokens before it as they are, whole groups included.
struct Template {
  TokenStream tokens;
  std::vector<uint32_t> next_stop;
  // For each placeholder name token, the binding index it was found at last
  // (the template belongs to one thread, like its cache).
  mutable std::vector<uint16_t> hints;
};

// The local names of generated code (`key`, `cache`, `result`, ...) as
// templates write them, and the names they take in the output. A template's
// own locals must neither capture the user's names (a parameter called `key`,
// a constant called `result`) nor hide them from the body (a function called
// `inner` or `now`), so each is written with a prefix no user name carries.
// A word after `.` or next to `::` is a field, method or path segment
// (`r.was_memoed`, `Instant::now()`, `memoed::Memoed`) and keeps its name.
constexpr std::string_view kLocalNames[][2] = {
    {"key", "__memoed_key"},
    {"cache", "__memoed_cache"},
    {"result", "__memoed_result"},
    {"r", "__memoed_r"},
    {"now", "__memoed_now"},
    {"inner", "__memoed_inner"},
    {"memoed", "__memoed_guard"},
    {"init", "__memoed_init"},
    {"created_sec", "__memoed_created_sec"},
    {"old_val", "__memoed_old_val"},
    {"has_expired", "__memoed_has_expired"},
    {"flight", "__memoed_flight"},
    {"seen", "__memoed_seen"},
    {"gate", "__memoed_gate"},
    {"held", "__memoed_held"},
};

std::optional<std::string_view> local_name(const TokenStream& lexed, size_t i) {
  const Token& t = lexed[i];
  if (t.kind != TokenKind::kIdent || t.raw) return std::nullopt;
  const bool after_dot_or_path =
      i > 0 && (lexed[i - 1].is_punct('.') || lexed[i - 1].is_punct(':'));
  const bool placeholder = i > 0 && lexed[i - 1].is_punct('#');
  const bool before_path = i + 1 < lexed.size() && lexed[i + 1].is_punct(':');
  // An attribute's name: `#[inline]`, `#![allow(...)]`.
  const bool attribute = i > 1 && lexed[i - 1].is_open(Delimiter::kBracket) &&
                         (lexed[i - 2].is_punct('#') || lexed[i - 2].is_punct('!'));
  if (after_dot_or_path || placeholder || before_path || attribute) return std::nullopt;
  for (const auto& [written, output] : kLocalNames) {
    if (t.text == written) return output;
  }
  return std::nullopt;
}

Template prepare(const TokenStream& lexed) {
  const size_t n = lexed.size();
  std::vector<uint8_t> stop(n + 1, 0);
  stop[n] = 1;
  std::vector<size_t> open_groups;
  Template t;
  t.tokens.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Token tok = lexed[i];
    if (tok.kind == TokenKind::kOpen) open_groups.push_back(i);
    if (tok.kind == TokenKind::kClose && !open_groups.empty()) {
      stop[i] = stop[open_groups.back()];
      open_groups.pop_back();
    }
    if (starts_placeholder(lexed, i)) {
      stop[i] = 1;
      // Every group around it holds a placeholder; the ones further out
      // were marked when an earlier placeholder was found, if at all.
      for (auto open = open_groups.rbegin(); open != open_groups.rend() && !stop[*open]; ++open) {
        stop[*open] = 1;
      }
    }
    if (tok.kind == TokenKind::kPunct && tok.joint && i + 1 < n &&
        starts_placeholder(lexed, i + 1)) {
      tok.joint = false;
    }
    // The names are constants, so the token may view them.
    if (std::optional<std::string_view> local = local_name(lexed, i)) tok.text = *local;
    t.tokens.push(tok);
  }
  t.hints.assign(n, 0);
  t.next_stop.resize(n + 1);
  t.next_stop[n] = static_cast<uint32_t>(n);
  for (size_t i = n; i-- > 0;) {
    t.next_stop[i] = stop[i] ? static_cast<uint32_t>(i) : t.next_stop[i + 1];
  }
  return t;
}

class Filler {
 public:
  Filler(std::string_view tmpl, const Template& t, const Bindings& b)
      : tmpl_(tmpl), t_(t.tokens), next_stop_(t.next_stop), hints_(t.hints), bindings_(b) {
    // Room for the template and every fragment once, so filling rarely
    // moves the tokens written so far.
    size_t size = t_.size();
    for (const Binding& binding : b) {
      if (const TokenStream* single = binding.single()) {
        size += single->size();
      } else {
        for (const TokenStream& e : *binding.list()) size += e.size() + 1;
      }
    }
    out_.reserve(size);
  }

  // Fills template tokens [begin, end). `iteration` is the element index
  // inside a repetition, or -1 outside of one.
  Status fill(size_t begin, size_t end, long iteration) {
    size_t i = begin;
    while (i < end) {
      size_t stop = next_stop_[i] < end ? next_stop_[i] : end;
      if (stop > i) {
        out_.append(t_, i, stop);
        i = stop;
        continue;
      }
      const Token& tok = t_[i];
      if (tok.kind == TokenKind::kOpen) {
        // A group holding a placeholder is filled in place: its close is
        // linked to its open here, so filling needs no stack of open groups.
        size_t close = i + tok.close_offset;
        size_t open_index = out_.size();
        out_.push_at_call_site(tok);
        MEMOED_CHECK(fill(i + 1, close, iteration));
        out_.push_close_of(open_index, t_[close]);
        i = close + 1;
      } else if (t_[i + 1].kind == TokenKind::kIdent) {
        MEMOED_CHECK(placeholder(i + 1, iteration));
        i += 2;
      } else {
        MEMOED_TRY(i, repetition(i + 1, end));
      }
    }
    return Unit{};
  }

  TokenStream take() { return std::move(out_); }

 private:
  Diagnostic fail(std::string what) const {
    return stop(concat({what, " in template `", template_excerpt(tmpl_), "`"}));
  }

  // The binding for the placeholder whose name is template token `at`. A
  // generator builds its bindings in the same order on every call, so the
  // one found last time is tried first.
  const Binding* find(size_t at) const {
    std::string_view name = t_[at].text;
    uint16_t& hint = hints_[at];
    if (hint < bindings_.size() && bindings_[hint].name == name) return &bindings_[hint];
    for (size_t k = 0; k < bindings_.size(); ++k) {
      if (bindings_[k].name == name) {
        hint = static_cast<uint16_t>(k < UINT16_MAX ? k : UINT16_MAX);
        return &bindings_[k];
      }
    }
    return nullptr;
  }

  // The placeholder whose name is template token `at`.
  Status placeholder(size_t at, long iteration) {
    std::string_view name = t_[at].text;
    const Binding* b = find(at);
    if (!b) return fail(concat({"unbound placeholder `#", name, "`"}));
    if (const TokenStream* single = b->single()) {
      out_.append(*single);
      return Unit{};
    }
    const auto& list = *b->list();
    if (iteration < 0) {
      return fail(concat({"placeholder `#", name, "` is a list and must be inside `#(...)*`"}));
    }
    if (static_cast<size_t>(iteration) >= list.size()) {
      return fail(concat({"placeholder `#", name, "` has too few elements"}));
    }
    out_.append(list[static_cast<size_t>(iteration)]);
    return Unit{};
  }

  // `#( body ) sep? *` with the group opening at `open`; returns the index
  // after the `*`.
  Result<size_t> repetition(size_t open, size_t end) {
    size_t close = open + t_[open].close_offset;
    size_t after = close + 1;
    char separator = 0;
    if (after < end && t_[after].is_punct('*')) {
      after += 1;
    } else if (after + 1 < end && t_[after].kind == TokenKind::kPunct &&
               t_[after + 1].is_punct('*')) {
      separator = t_[after].punct;
      after += 2;
    } else {
      return fail("repetition `#(...)` must end in `*` or a separator and `*`");
    }

    // Every list named in the body sets the count; they must agree.
    size_t count = 0;
    std::string_view first_list;
    for (size_t k = open + 1; k + 1 < close; ++k) {
      if (!t_[k].is_punct('#') || t_[k + 1].kind != TokenKind::kIdent) continue;
      std::string_view name = t_[k + 1].text;
      const Binding* b = find(k + 1);
      if (!b) return fail(concat({"unbound placeholder `#", name, "`"}));
      const std::vector<TokenStream>* list = b->list();
      if (!list) continue;
      if (first_list.empty()) {
        first_list = name;
        count = list->size();
      } else if (list->size() != count) {
        return fail(concat({"lists of unequal length in repetition: `#", first_list, "` has ",
                            std::to_string(count), " elements, `#", name, "` has ",
                            std::to_string(list->size())}));
      }
    }
    if (first_list.empty()) return fail("repetition `#(...)` names no list placeholder");

    for (size_t n = 0; n < count; ++n) {
      if (n > 0 && separator != 0) out_.push_punct(separator, false, kCallSite);
      MEMOED_CHECK(fill(open + 1, close, static_cast<long>(n)));
    }
    return after;
  }

  std::string_view tmpl_;
  const TokenStream& t_;
  const std::vector<uint32_t>& next_stop_;
  std::vector<uint16_t>& hints_;
  const Bindings& bindings_;
  TokenStream out_;
};

// Each template lexed once per thread: the generators fill the same few
// dozen templates on every call. What is kept depends only on the template
// text, so nothing of one expansion reaches another; past kMaxKeptTemplates
// texts (never reached by the generators' own) the rest are lexed each time.
constexpr size_t kMaxKeptTemplates = 1024;

// Hashes a template by its length and its first and last bytes: hashing the
// whole text cost more than filling short templates. Templates that share
// those only cost an extra comparison.
size_t template_hash(std::string_view text) {
  constexpr size_t kEdge = 16;
  std::hash<std::string_view> hash;
  if (text.size() <= 2 * kEdge) return hash(text);
  return hash(text.substr(0, kEdge)) ^ (hash(text.substr(text.size() - kEdge)) * 31) ^ text.size();
}

// The kept templates by their text: an open-addressing table with twice as
// many slots as it may ever hold, so it never grows and a probe ends soon.
// (A plain table rather than a standard hash map, whose headers and
// templates cost more to compile than the rest of quoting.)
class KeptTemplates {
 public:
  bool full() const { return entries_.size() >= kMaxKeptTemplates; }

  const Template* find(std::string_view text, size_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & kSlotMask;; i = (i + 1) & kSlotMask) {
      uint32_t slot = slots_[i];
      if (slot == 0) return nullptr;
      const auto& [kept_text, kept] = entries_[slot - 1];
      if (kept_text == text) return &kept;
    }
  }

  // Keeps `prepared` as the template of `text`, which `find` did not know.
  // The pointer is good until the next `add`.
  const Template* add(std::string_view text, size_t hash, Template prepared) {
    if (slots_.empty()) slots_.assign(kSlots, 0);
    size_t i = hash & kSlotMask;
    while (slots_[i] != 0) i = (i + 1) & kSlotMask;
    entries_.emplace_back(std::string(text), std::move(prepared));
    slots_[i] = static_cast<uint32_t>(entries_.size());
    return &entries_.back().second;
  }

 private:
  static constexpr size_t kSlots = 2 * kMaxKeptTemplates;
  static_assert((kSlots & (kSlots - 1)) == 0, "the slot count is a power of two");
  static constexpr size_t kSlotMask = kSlots - 1;

  // One past the index into `entries_`, or 0 for an empty slot.
  std::vector<uint32_t> slots_;
  std::vector<std::pair<std::string, Template>> entries_;
};

Result<const Template*> prepared_template(std::string_view tmpl, Template& unkept) {
  thread_local KeptTemplates kept;
  // The kept templates' text lives as long as the table, in an arena of its
  // own: tokens copied out of them into an expansion view it.
  thread_local TextArena kept_text;
  const size_t hash = template_hash(tmpl);
  if (const Template* found = kept.find(tmpl, hash)) return found;
  bool keep = !kept.full();
  Result<TokenStream> lexed = [&] {
    if (!keep) return lex(tmpl);
    TextArenaScope scope(kept_text);
    return lex(tmpl);
  }();
  if (!lexed.ok()) {
    return stop(
        concat({"template `", template_excerpt(tmpl), "` does not lex: ", lexed.error().message}));
  }
  if (!keep) {
    unkept = prepare(lexed.value());
    return &unkept;
  }
  return kept.add(tmpl, hash, prepare(lexed.value()));
}

}  // namespace

Binding::Binding(std::string_view n, TokenStream fragment)
    : name(n), kind_(Kind::kOwnedSingle), owned_single_(std::move(fragment)) {}
Binding::Binding(std::string_view n, std::vector<TokenStream> list)
    : name(n), kind_(Kind::kOwnedList), owned_list_(std::move(list)) {}
Binding::Binding(std::string_view n, const TokenStream* fragment)
    : name(n), borrowed_single_(fragment) {}
Binding::Binding(std::string_view n, const std::vector<TokenStream>* list)
    : name(n), borrowed_list_(list) {}
Binding::Binding(const Binding& other) = default;
Binding::Binding(Binding&& other) noexcept = default;
Binding& Binding::operator=(const Binding& other) = default;
Binding& Binding::operator=(Binding&& other) noexcept = default;
Binding::~Binding() = default;

namespace detail {

// Generators add more bindings one by one after these: room for them saves
// moving every fragment a few times. Each add pushes a finished Binding, so
// the vector's growth is compiled once rather than once per kind of fragment.
BindingsBuilder::BindingsBuilder(size_t pairs) { out_.reserve(pairs > 24 ? pairs : 24); }
void BindingsBuilder::add(TokenStream&& fragment) {
  out_.push_back(Binding(name_, std::move(fragment)));
}
void BindingsBuilder::add(const TokenStream& fragment) { out_.push_back(Binding(name_, fragment)); }
void BindingsBuilder::add(std::vector<TokenStream>&& list) {
  out_.push_back(Binding(name_, std::move(list)));
}
void BindingsBuilder::add(const std::vector<TokenStream>& list) {
  out_.push_back(Binding(name_, list));
}
void BindingsBuilder::add(const TokenStream* fragment) { out_.push_back(Binding(name_, fragment)); }
void BindingsBuilder::add(const std::vector<TokenStream>* list) {
  out_.push_back(Binding(name_, list));
}

}  // namespace detail

Result<TokenStream> quote(std::string_view tmpl, const Bindings& bindings) {
  Template unkept;
  MEMOED_TRY(const Template* prepared, prepared_template(tmpl, unkept));
  Filler filler(tmpl, *prepared, bindings);
  MEMOED_CHECK(filler.fill(0, prepared->tokens.size(), -1));
  return filler.take();
}

}  // namespace memoed
