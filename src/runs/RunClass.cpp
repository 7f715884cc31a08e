/*
 * Reduces an exit status, and the result code where there is one, to how the run counts on a
 * bench.
 */
#include "runs/RunClass.h"

namespace zol::runs {

namespace {
constexpr int cCancelledStatus = 20;
constexpr int cInfoReadOnlyStatus = 70;
constexpr int cUpToDateCode = 71;
} // namespace

RunClass ClassifyRun(int exitStatus, bool readInfoOnly) {
  if (exitStatus == 0 || (readInfoOnly && exitStatus == cInfoReadOnlyStatus)) return RunClass::Succeeded;
  if (exitStatus == cCancelledStatus) return RunClass::Cancelled;
  return RunClass::Failed;
}

RunClass ClassifyRun(int exitStatus, bool readInfoOnly, std::optional<int> resultCode) {
  // Both must agree: code 71 with another status is judged by that status, and an absent code
  // never matches.
  if (exitStatus == 0 && resultCode == cUpToDateCode) return RunClass::UpToDate;
  return ClassifyRun(exitStatus, readInfoOnly);
}

} // namespace zol::runs
