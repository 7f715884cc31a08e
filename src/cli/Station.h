#pragma once
// Station mode (--watch): a bench where loggers are plugged in one after another. The station
// watches the ports (the logger ports of the port list, or the paths that match the --port
// patterns), starts an update on every port that appears, each in its own copy of the program as a
// batch does, and never starts a second run on a port before it has gone and come back. Each run
// ends in one result line (plain output) or its row of a live table (terminal); --json passes every
// run's events on, tagged with the run's id; --history gets one line per run with the port's USB
// identity. Ctrl-C (SIGTERM, SIGHUP) cancels the runs in progress and ends with a summary.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zol::cli {

struct StationSettings {
  std::vector<std::string> args;     // the whole command line as given
  std::vector<std::string> patterns; // --port values (glob patterns); none: the port list's logger ports
  std::optional<std::string> historyFile;
  bool json = false;     // the runs' events on out; the display on err
  bool terminal = false; // the display stream is a terminal: the live table
  bool readInfoOnly = false;
  bool reprogram = false;               // units that already run the chosen firmware are programmed anyway
  std::optional<std::string> tracesDir; // every run traced into a new file here
  bool keepTraces = false;              // successful runs keep their traces too
  std::chrono::milliseconds rescanInterval{2000};
};

// The station's command line split into what every run gets: its options (without --watch,
// --reprogram, --port, --history, --traces and --keep-traces, which are the station's) and the
// plain arguments after a "--".
void StationChildOptions(const std::vector<std::string>& args, std::vector<std::string>& options,
                         std::vector<std::string>& plain);

// The arguments of the child for one run (see runs::StationChildCommandLine): the options (with
// --max-repeats 3 where they give no bound of their own), one port, --json, the station's --history with the run's historyFields, --skip-up-to-date unless
// --reprogram or --read-info-only was given, then "--" and the plain arguments.
std::vector<std::string> StationChildArgs(const std::vector<std::string>& args, const std::string& self,
                                          const std::string& port, const nlohmann::json& historyFields = {});

// Runs the station until Ctrl-C. Returns 0 when no run failed (cancelled runs do not count as
// failed; nor do up-to-date units, nor "info read only" in an inventory), else the exit status of the first run that
// failed, in the order the runs ended (1 when that status is out of 1..255).
int RunStation(const StationSettings& settings, std::ostream& out, std::ostream& err);

} // namespace zol::cli
