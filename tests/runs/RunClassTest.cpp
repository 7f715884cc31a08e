// How an ended run counts: succeeded, failed or cancelled, with "info read only" a success only in
// an inventory.
#include "runs/RunClass.h"

#include <gtest/gtest.h>

#include <vector>

namespace zol::runs {
namespace {

TEST(RunClass, HowRunsCount) {
  struct Case {
    int status;
    bool inventory;
    RunClass expected;
  };
  for (const auto& c : std::vector<Case>{{0, false, RunClass::Succeeded},
                                         {70, true, RunClass::Succeeded},
                                         {70, false, RunClass::Failed},
                                         {20, false, RunClass::Cancelled},
                                         {20, true, RunClass::Cancelled},
                                         {47, false, RunClass::Failed},
                                         {1, true, RunClass::Failed}})
    EXPECT_EQ(ClassifyRun(c.status, c.inventory), c.expected) << c.status << " " << c.inventory;
  // A unit found up to date (71) ends with status 0 and counts apart; 71 with another status (a
  // child that died after saying so) does not.
  EXPECT_EQ(ClassifyRun(0, false, 71), RunClass::UpToDate);
  EXPECT_EQ(ClassifyRun(0, false, 0), RunClass::Succeeded);
  EXPECT_EQ(ClassifyRun(0, false, std::nullopt), RunClass::Succeeded);
  EXPECT_EQ(ClassifyRun(1, false, 71), RunClass::Failed);
}

} // namespace
} // namespace zol::runs
