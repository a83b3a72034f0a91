#include "support/result.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace memoed {
namespace {

// Each side survives copies, moves and assignments between the two sides
// (run under ASan, a wrong member torn down or a value left behind shows).
TEST(Result, BothSidesSurviveCopiesMovesAndAssignments) {
  const std::string long_text(100, 'x');  // beyond the small-string buffer
  Result<std::string> value = long_text;
  Result<std::string> error = error_at("bad", 3, 4);

  Result<std::string> copy = value;
  Result<std::string> moved = std::move(copy);
  EXPECT_EQ(moved.value(), long_text);

  Result<std::string> target = value;
  target = error;
  ASSERT_FALSE(target.ok());
  EXPECT_EQ(target.error().message, "bad");
  EXPECT_EQ(target.error().start, 3u);
  target = Result<std::string>(long_text + "y");
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(target.value(), long_text + "y");
  const Result<std::string>& same = target;
  target = same;  // assigning a result to itself keeps the value
  EXPECT_EQ(target.value(), long_text + "y");

  EXPECT_EQ(std::move(value).value(), long_text);
  EXPECT_EQ(std::move(error).error().end, 4u);
}

// Reading the side that is not there is a core bug: it throws, which the
// boundary turns into an internal error, instead of reading garbage.
TEST(Result, TheMissingSideThrows) {
  Result<int> value = 1;
  Result<int> error = stop("no");
  EXPECT_THROW(static_cast<void>(error.value()), std::logic_error);
  EXPECT_THROW(static_cast<void>(value.error()), std::logic_error);
}

}  // namespace
}  // namespace memoed
