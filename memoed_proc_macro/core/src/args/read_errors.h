// What a record reader gives back: the record, or every problem it found.
#pragma once

#include <vector>

#include "support/result.h"

namespace memoed::args {

template <class Record>
using ReadResult = Result<Record, std::vector<Diagnostic>>;

}  // namespace memoed::args
