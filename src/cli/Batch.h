#pragma once
// Several loggers at once: one copy of the command line per port, each in its own process (the
// worker's shared options are process-wide), run in parallel through the station model, whose
// policy here is the ports given, once each, then the end. The parent follows each child's event
// stream (--json) and shows one progress line per port on a terminal, else plain lines prefixed by
// the port (of a transfer's progress only some lines, as a single run writes them); at the end a
// summary table with every port given. Ctrl-C is passed on to every child,
// so each run ends with its own "Process cancelled!". Every run has exactly one history line, also
// one whose child died.
#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "cli/Station.h"
#include "runs/StationModel.h"
#include "runs/StationRow.h"

namespace zol::cli {

struct PortOutcome {
  std::string port;
  runs::RowState state = runs::RowState::Failed; // Done, UpToDate, Newer, Failed, Cancelled, Unplugged
  int exitStatus = 1;                            // the outcome table's
  std::string text;
  std::chrono::milliseconds duration{0};
  std::string advice = {};                  // what happened, the unit's state, what to do
  std::vector<std::string> toolErrors = {}; // the DFU tool's error lines
};

// 0 when every port succeeded (or its unit was left alone as up to date or newer); otherwise the
// exit status of the first port in the order given that did not (1 for a run that ended without
// a result).
int BatchExitStatus(const std::vector<PortOutcome>& outcomes);

// "ok", "up to date", "newer", "cancelled", "unplugged" or "failed (47)".
std::string OutcomeWord(const PortOutcome& outcome);

// The summary table: a header and one row per port (port, result, text, duration), each followed
// by its DFU tool's errors and its "What now: ..." sentence on lines of their own, indented. With a
// width (a terminal's) every line stays within it: a long port is cut in the middle, the text at
// its end, each with an ellipsis, and the indented lines are wrapped at words, so that nothing of
// them is lost. Without one (a file, a pipe) every line is whole, however long.
std::string SummaryTable(const std::vector<PortOutcome>& outcomes, std::optional<std::size_t> width = std::nullopt);

// What the station model is given for the batch: its ports, and what every run gets of the command
// line (see runs::RunRequest), with no skipping of up-to-date units unless --skip-up-to-date is
// given. Every run is traced into a new file in --traces DIR; a successful run's trace is removed
// unless --keep-traces.
runs::StationSettings BatchRunSettings(const CliOptions& options, const std::string& self);

// Runs the batch and returns its exit status.
int RunBatch(const runs::StationSettings& settings, const RunsOutput& output, std::ostream& out, std::ostream& err);

} // namespace zol::cli
