#pragma once
// How an ended run counts on a bench.
namespace zol::runs {

enum class RunClass { Succeeded, Failed, Cancelled };

// How a run with this exit status counts: 0 succeeded; 20 ("Process cancelled!") cancelled; 70
// ("info read only") succeeded for an inventory run (--read-info-only); everything else failed.
RunClass ClassifyRun(int exitStatus, bool readInfoOnly);

} // namespace zol::runs
