// The question asked before an update starts, by internal mode and the clears-measurements option.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "options/UpdateQuestion.h"

namespace zol {
namespace {

TEST(UpdateQuestion, ByModeAndOption) {
  EXPECT_EQ(UpdateQuestion(true, 0), "This update clears all measurements!\r\nDo you really continue ?");
  EXPECT_EQ(UpdateQuestion(true, 2), "This update clears all measurements!\r\nDo you really continue ?");
  EXPECT_EQ(UpdateQuestion(false, 0), "Do you save your measurements ?\r\nDo you really continue without saving ?");
  EXPECT_EQ(UpdateQuestion(false, 1), std::nullopt);
}

} // namespace
} // namespace zol
