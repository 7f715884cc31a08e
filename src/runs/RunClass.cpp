/*
 * Sorts an exit status into three classes; the caller's readInfoOnly decides whether status 70 is
 * a success or a failure.
 */
#include "runs/RunClass.h"

namespace zol::runs {

namespace {
constexpr int cCancelledStatus = 20;
constexpr int cInfoReadOnlyStatus = 70;
} // namespace

RunClass ClassifyRun(int exitStatus, bool readInfoOnly) {
  if (exitStatus == 0 || (readInfoOnly && exitStatus == cInfoReadOnlyStatus)) return RunClass::Succeeded;
  if (exitStatus == cCancelledStatus) return RunClass::Cancelled;
  return RunClass::Failed;
}

} // namespace zol::runs
