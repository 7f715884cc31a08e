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
}

} // namespace
} // namespace zol::runs
