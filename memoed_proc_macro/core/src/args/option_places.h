// Where each option of an attribute was written, so that a check failing
// because of an option can point at it rather than at the whole attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "tokens/token.h"

namespace memoed::args {

// A range of the input: the spans of its first and last token.
struct SpanRange {
  SpanId start = kCallSite;
  SpanId end = kCallSite;
  bool operator==(const SpanRange&) const = default;
};

// One option that was given: its field key (viewing the field table's
// static text), its position among the attribute's items, the whole item
// `key = value`, and its value (the literal of a `key = "..."`; the item
// itself for a word).
struct OptionPlace {
  std::string_view key;
  uint32_t order = 0;
  SpanRange item;
  SpanRange value;
  bool operator==(const OptionPlace&) const = default;
};

// The places of the options a record was read from. Asking for an option that was not given answers
// the call site, which the compiler shows as the attribute.
class OptionPlaces {
 public:
  void add(OptionPlace place) { places_.push_back(place); }

  SpanRange item(std::string_view key) const {
    const OptionPlace* place = find(key);
    return place ? place->item : SpanRange{};
  }
  SpanRange value(std::string_view key) const {
    const OptionPlace* place = find(key);
    return place ? place->value : SpanRange{};
  }
  // Where options of `groups` that exclude each other are reported: at the
  // first item, in attribute order, of another group than the earliest one
  // given; the attribute when the given ones are all of one group.
  SpanRange second_of(std::initializer_list<std::initializer_list<std::string_view>> groups) const {
    return second_of_groups(groups);
  }
  // The same for any list of lists of keys.
  template <class Groups>
  SpanRange second_of_groups(const Groups& groups) const {
    constexpr size_t kNone = static_cast<size_t>(-1);
    auto group_of = [&](std::string_view key) {
      size_t group = 0;
      for (const auto& keys : groups) {
        for (std::string_view k : keys) {
          if (k == key) return group;
        }
        ++group;
      }
      return kNone;
    };
    const OptionPlace* first = nullptr;
    for (const OptionPlace& place : places_) {
      if (group_of(place.key) != kNone && (!first || place.order < first->order)) first = &place;
    }
    if (!first) return SpanRange{};
    const size_t first_group = group_of(first->key);
    const OptionPlace* second = nullptr;
    for (const OptionPlace& place : places_) {
      const size_t group = group_of(place.key);
      if (group != kNone && group != first_group && (!second || place.order < second->order)) {
        second = &place;
      }
    }
    return second ? second->item : SpanRange{};
  }

  bool operator==(const OptionPlaces&) const = default;

 private:
  const OptionPlace* find(std::string_view key) const {
    for (const OptionPlace& place : places_) {
      if (place.key == key) return &place;
    }
    return nullptr;
  }

  std::vector<OptionPlace> places_;
};

// A stop caused by the input at `at`, reported there.
inline Diagnostic stop_at(std::string message, SpanRange at) {
  return stop(std::move(message), at.start, at.end);
}

}  // namespace memoed::args
