/*
 * Assigns the shared options one after another, under no common lock, before a run.
 */
#include "support/SharedOptionsReset.h"

#include "comm/SharedOptions.h"

namespace zol::test {

void ResetSharedOptions() {
  giFirmwareIndex = -1;
  gbCompareClass = true;
  gbReadInfoOnly = false;
  gbCancel = false;
  gsReportText.Clear();
  gsUnitInfoText.Clear();
}

} // namespace zol::test
