/*
 * Checks both sides of Result and Status through two small functions that succeed or fail on
 * request: what a success holds, what a failure reports, and that taking a value from a failure
 * throws.
 */
#include "platform/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace zol {
namespace {

Result<std::unique_ptr<int>> Make(bool ok) {
  if (!ok) return Fail("no such port", 2);
  return std::make_unique<int>(7);
}

Status Check(bool ok) {
  if (!ok) return Fail("cannot open the history file");
  return Success();
}

TEST(Result, HoldsAMoveOnlyValueOrTheFailureInItsPlace) {
  Result<std::unique_ptr<int>> good = Make(true);
  ASSERT_TRUE(good.Ok());
  EXPECT_TRUE(static_cast<bool>(good));
  // The first star gives the unique_ptr, the second the int.
  EXPECT_EQ(**good, 7);
  EXPECT_EQ(good.Reason(), "");
  EXPECT_EQ(good.Error().code, 0u);
  // A unique_ptr cannot be copied, so the value is moved out of an rvalue; the checks on good come
  // before this.
  std::unique_ptr<int> taken = std::move(good).Value();
  EXPECT_EQ(*taken, 7);

  const Result<std::unique_ptr<int>> bad = Make(false);
  EXPECT_FALSE(bad.Ok());
  EXPECT_EQ(bad.Reason(), "no such port");
  EXPECT_EQ(bad.Error().code, 2u);
  // Asking a failure for its value is the caller's fault, never a read of nothing.
  EXPECT_THROW((void)bad.Value(), std::logic_error);
  EXPECT_THROW((void)*bad, std::logic_error);
}

TEST(Result, StatusIsSuccessOrAReason) {
  EXPECT_TRUE(Check(true).Ok());
  EXPECT_EQ(Check(true).Reason(), "");
  const Status failed = Check(false);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.Reason(), "cannot open the history file");
}

} // namespace
} // namespace zol
