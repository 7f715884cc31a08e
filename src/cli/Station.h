#pragma once
// Station mode (--watch): a bench where loggers are plugged in one after another. The station
// watches the ports (the logger ports of the port list, or the paths that match the --port
// patterns), starts an update on every port that appears, each in its own copy of the program as a
// batch does, and never starts a second run on a port before it has gone and come back. Each run
// ends in one result line (plain output) or its row of a live table (terminal); --json passes every
// run's events on, tagged with the run's id; --history gets one line per run with the port's USB
// identity. Ctrl-C (SIGTERM, SIGHUP) cancels the runs in progress and ends with a summary.
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "runs/StationModel.h"

namespace zol::cli {

// How a station or a batch shows its runs.
struct RunsOutput {
  bool json = false;     // the runs' events on out; the display on err
  bool terminal = false; // the display stream is a terminal: the live table (a batch: one line per port)
};

// What the station model is given for a station: the --port values as patterns, and what every run
// gets of the command line (see runs::RunRequest): --max-repeats 3 where it gives no bound of its
// own, --skip-up-to-date unless --reprogram or --read-info-only was given. The station's own
// options (--watch, --reprogram, --traces) are not passed on.
runs::StationSettings StationRunSettings(const CliOptions& options, const std::string& self,
                                         std::chrono::milliseconds rescanInterval);

// Runs the station until Ctrl-C. Returns 0 when no run failed (cancelled runs do not count as
// failed; nor do up-to-date units, nor "info read only" in an inventory), else the exit status of the first run that
// failed, in the order the runs ended (1 when that status is out of 1..255).
int RunStation(const runs::StationSettings& settings, const RunsOutput& output, std::ostream& out, std::ostream& err);

} // namespace zol::cli
