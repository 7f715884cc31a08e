#pragma once
// What the bench window shows of a port and of a finished run: pure data and its texts.
#include <chrono>
#include <cstddef>
#include <string>

#include "runs/StationRow.h"

namespace zol::bench {

using RowState = runs::RowState;
using BenchRow = runs::PortRow;
using BenchCounts = runs::StationCounts;
using BenchResult = runs::StationResult;

// "Waiting for the logger", "Identifying", "Updating", "Waiting", "Done", "Already up to date",
// "Failed", "Cancelled", "Unplugged during the run".
std::string StateName(RowState state);
// The state column: the state's name, with the percentage while updating, the purpose and
// countdown while waiting, the versions when done; when failed, cancelled or unplugged the first
// sentence of what happened (the whole of it is in DetailsText). A row whose logger was unplugged
// after its run says so at the end.
std::string StateText(const BenchRow& row);
// Everything about the row for the details under the table, one item a line: the port, state, run
// and time; the whole sentence of what happened and what to do; the run's own text; the DFU tool's
// error lines; the trace file kept of the run.
std::string DetailsText(const BenchRow& row);
// The first sentence of text (up to its first ". "), or all of it.
std::string FirstSentence(const std::string& text);
// The result column of the results list: "updated 1.03 -> 1.04", "already up to date (1.04)",
// "failed: <reason>", "cancelled", "unplugged during the run: <reason>".
std::string ResultText(const BenchRow& row);
// "12 s", "3 min 04 s"
std::string ElapsedText(std::chrono::milliseconds elapsed);
// "Updated 3   Up to date 1   Failed 1   Running 2" (up to date and cancelled only when there are any)
std::string CountsText(const BenchCounts& counts);
// The question Stop asks while runs go on; programming of them have reached the transfer of the
// image (only their units may be left half-programmed).
std::string StopQuestion(std::size_t running, std::size_t programming);
// The question a row's own Cancel asks when its run has reached the transfer; "" before it
// (nothing has been written, so it cancels at once).
std::string CancelQuestion(const BenchRow& row);

} // namespace zol::bench
