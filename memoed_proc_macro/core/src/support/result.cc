/*
 * Builds joined messages and raises std::logic_error when a Result is asked for the side it lacks.
 */
#include "support/result.h"

#include <stdexcept>

namespace memoed {

std::string concat(std::initializer_list<std::string_view> parts) {
  // Summing first lets one reserve cover every append: parts of 9, 1 and 1 characters reserve 11.
  size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out += part;
  return out;
}

void throw_wrong_result_side(bool wanted_value) {
  throw std::logic_error(wanted_value ? "memoed: value of a failed result"
                                      : "memoed: error of a successful result");
}

}  // namespace memoed
