/*
 * Turns a Result accessor used on the wrong side into a logic_error naming the mistake.
 */
#include "support/result.h"

#include <stdexcept>

namespace memoed {

void throw_wrong_result_side(bool wanted_value) {
  throw std::logic_error(wanted_value ? "memoed: value of a failed result"
                                      : "memoed: error of a successful result");
}

}  // namespace memoed
