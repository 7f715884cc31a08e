#pragma once
// The bench's words for a row of the station model (runs/StationRow.h): its state, its details,
// its result; the elapsed times and the counts; the questions Stop and a row's Cancel ask.
#include <chrono>
#include <cstddef>
#include <string>

#include "runs/StationRow.h"

namespace zol::bench {

// "Waiting for the logger", "Identifying", "Updating", "Waiting", "Done", "Already up to date",
// "Failed", "Cancelled", "Unplugged during the run".
std::string StateName(runs::RowState state);
// The state column: the state's name, with the percentage while updating, the purpose and
// countdown while waiting, the versions when done; when failed, cancelled or unplugged the first
// sentence of what happened (the whole of it is in DetailsText). A row whose logger was unplugged
// after its run says so at the end.
std::string StateText(const runs::PortRow& row);
// Everything about the row for the details under the table, one item a line: the port, state, run
// and time; the whole sentence of what happened and what to do; the run's own text; the DFU tool's
// error lines; the trace file kept of the run.
std::string DetailsText(const runs::PortRow& row);
// The first sentence of text (up to its first ". "), or all of it.
std::string FirstSentence(const std::string& text);
// The result column of the results list: "updated 1.03 -> 1.04", "already up to date (1.04)",
// "failed: <reason>", "cancelled", "unplugged during the run: <reason>".
std::string ResultText(const runs::PortRow& row);
// "12 s", "3 min 04 s"
std::string ElapsedText(std::chrono::milliseconds elapsed);
// "Updated 3   Up to date 1   Failed 1   Running 2" (up to date and cancelled only when there are any)
std::string CountsText(const runs::StationCounts& counts);
// The question Stop asks while runs go on; programming of them have reached the transfer of the
// image (only their units may be left half-programmed).
std::string StopQuestion(std::size_t running, std::size_t programming);
// The question a row's own Cancel asks when its run has reached the transfer; "" before it
// (nothing has been written, so it cancels at once).
std::string CancelQuestion(const runs::PortRow& row);

} // namespace zol::bench
