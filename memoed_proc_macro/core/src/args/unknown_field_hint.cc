/*
 * Maps a foreign option name to one of the record's own fields through a fixed table, or spells
 * out the record's fields as a message suffix. The two functions share no state and don't call
 * each other; both work from the field list passed in, in its order.
 */
#include "args/unknown_field_hint.h"

#include <array>
#include <utility>

#include "args/record_reader.h"

namespace memoed::args {
namespace {

// Names that other caching tools and habits give to an option, and the
// option's key here. A name is offered only by a record that has the key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kSynonyms = {{
    {"max_size", "size"},
    {"maxsize", "size"},
    {"capacity", "size"},
    {"cap", "size"},
    {"max_entries", "size"},
    {"max_capacity", "size"},
    {"limit", "size"},
    {"lru", "size"},
    {"ttl", "time"},
    {"ttl_secs", "time"},
    {"expire", "time"},
    {"expires", "time"},
    {"expiry", "time"},
    {"expiration", "time"},
    {"lifetime", "time"},
    {"lifespan", "time"},
    {"max_age", "time"},
    {"duration", "time"},
    {"seconds", "time"},
    {"secs", "time"},
    {"timeout", "time"},
    {"refresh", "time_refresh"},
    {"refresh_on_hit", "time_refresh"},
    {"unbounded", "unbound"},
    {"unlimited", "unbound"},
    {"sync", "sync_writes"},
    {"single_flight", "sync_writes"},
    {"key_fn", "convert"},
    {"key_expr", "convert"},
    {"key_type", "key"},
    {"store", "ty"},
    {"cache_type", "ty"},
    {"store_type", "ty"},
    {"init", "create"},
    {"fallback", "result_fallback"},
    {"prefix", "cache_prefix_block"},
    {"key_prefix", "cache_prefix_block"},
    {"dir", "disk_dir"},
    {"directory", "disk_dir"},
    {"path", "disk_dir"},
}};

}  // namespace

std::optional<size_t> synonym_field(std::string_view key, std::span<const FieldSpec> fields) {
  for (const auto& [other, meant] : kSynonyms) {
    // The match is exact and case-sensitive: `ttl` matches, `TTL` does not.
    if (other != key) continue;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == meant) return i;
    }
  }
  // Also reached when the table has the name but this record lacks the key it stands for.
  return std::nullopt;
}

std::string list_of_fields(const RecordHelp& help, std::span<const FieldSpec> fields) {
  // Without fields the sentence would break off after "takes".
  if (help.macro.empty() || fields.empty()) return "";
  std::string out = ". ";
  if (help.note.empty()) {
    out += "`#[";
    out += help.macro;
    out += "]` takes ";
  } else {
    // With a note, the macro name is not printed; it only has to be non-empty.
    out += help.note;
    out += "; it takes ";
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    // Two fields give "`a` and `b`", with no comma.
    if (i > 0) out += i + 1 == fields.size() ? " and " : ", ";
    out += "`";
    out += fields[i].key;
    out += "`";
  }
  return out;
}

}  // namespace memoed::args
