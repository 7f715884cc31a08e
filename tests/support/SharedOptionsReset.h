#pragma once
// Puts the process-wide shared options back to their start values before a run in a test.

namespace zol::test {

// giFirmwareIndex -1, gbCompareClass true, gbReadInfoOnly and gbCancel false, both text queues empty.
void ResetSharedOptions();

} // namespace zol::test
