#pragma once
// What the bench window shows of a port and of a finished run: pure data and its texts.
#include <chrono>
#include <string>

#include "runs/StationRow.h"

namespace zol::bench {

using RowState = runs::RowState;
using BenchRow = runs::PortRow;
using BenchCounts = runs::StationCounts;
using BenchResult = runs::StationResult;

bool Running(RowState state);
// "Waiting for the logger", "Identifying", "Updating", "Waiting", "Done", "Already up to date",
// "Failed", "Cancelled", "Unplugged during the run".
std::string StateName(RowState state);
// The state column: the state's name, with the percentage while updating, the purpose and
// countdown while waiting, the versions when done, the reason when failed or unplugged.
std::string StateText(const BenchRow& row);
// The result column of the results list: "updated 1.03 -> 1.04", "already up to date (1.04)",
// "failed: <reason>", "cancelled", "unplugged during the run: <reason>".
std::string ResultText(const BenchRow& row);
// "12 s", "3 min 04 s"
std::string ElapsedText(std::chrono::milliseconds elapsed);
// "Updated 3   Up to date 1   Failed 1   Running 2" (up to date and cancelled only when there are any)
std::string CountsText(const BenchCounts& counts);

} // namespace zol::bench
