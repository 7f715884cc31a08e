#pragma once
// How an ended run counts on a bench.
#include <optional>

namespace zol::runs {

enum class RunClass { Succeeded, UpToDate, Failed, Cancelled };

// How a run with this exit status counts: 0 succeeded; 20 ("Process cancelled!") cancelled; 70
// ("info read only") succeeded for an inventory run (--read-info-only); everything else failed.
RunClass ClassifyRun(int exitStatus, bool readInfoOnly);
// The same, and a run that reported result code 71 (the unit already ran the chosen firmware and
// was not programmed) counts as up to date.
RunClass ClassifyRun(int exitStatus, bool readInfoOnly, std::optional<int> resultCode);

} // namespace zol::runs
