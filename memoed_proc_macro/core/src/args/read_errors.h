// What a record reader gives back: the record, or every problem it found.
#pragma once

#include <variant>
#include <vector>

#include "support/result.h"

namespace memoed::args {

template <class Record>
using ReadResult = std::variant<Record, std::vector<Diagnostic>>;

}  // namespace memoed::args
