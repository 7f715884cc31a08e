#pragma once
// The headless updater: one update (or info read) on one port, exactly as the window's Update (or
// File) button runs it, with report lines on an output stream and an exit status from the result.
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "comm/Clock.h"
#include "presenter/Presenter.h"
#include "runs/RunRequest.h"

namespace zol::cli {

// Exit statuses besides the error codes of the final notification.
inline constexpr int cExitSuccess = 0;
inline constexpr int cExitFatal = 1; // "Fatal Exception" (error code 0) and codes out of range
inline constexpr int cExitUsage = 2; // bad command line, or a header file that cannot be read

struct CliOptions {
  std::string port;               // the first (or only) port
  std::vector<std::string> ports; // every --port given, in order
  bool json = false;              // events as JSON lines on stdout, report lines on stderr
  std::optional<std::string> historyFile;
  bool readInfoOnly = false;
  std::optional<std::string> headerFile;
  std::vector<std::string> positional; // cc:, mf:, f: options (others are ignored, as by the window)
  bool yes = false;              // the answer to the window's question; required when the update clears measurements
  std::optional<int> maxRepeats; // repeats after a communication error before giving up; none: no limit
  bool listPorts = false;        // print the port list and exit
  bool watch = false;            // station: a run on every port that appears, until Ctrl-C
  bool skipUpToDate = false;     // a unit that already runs the chosen firmware is not programmed (71)
  bool reprogram = false;        // station: its runs program up-to-date units too (no --skip-up-to-date)
  std::optional<std::string> traceFile; // a new file for the byte-exact trace of the run's line
  std::optional<std::string> tracesDir; // station and batch: a trace per run in this folder
  bool keepTraces = false;              // with tracesDir (or optionalTrace): successful runs keep theirs too
  // The trace of a run of a station, batch or bench window: as traceFile, but the run never depends
  // on it (a trace that cannot be made or written is left out and said why), and it is removed
  // after a success unless keepTraces.
  std::optional<std::string> optionalTrace;
  // With historyFile: fields (a JSON object) that the run's line gets besides its own (a station's
  // run id, the port's USB identity); a field of the run's own is never replaced.
  std::optional<std::string> historyFields;
};

// What a build of the program may choose differently. The shipped program keeps the defaults: the
// real clock, the ports looked at every 2 s, no note in --help. A test build of the same sources
// passes a faster clock from its own main.
struct CliSeams {
  IClock* clock = nullptr;                       // every sleep of the worker; nullptr: the real clock
  std::chrono::milliseconds stationRescan{2000}; // station: how often the ports are looked at
  std::string helpNote;                          // a last paragraph of --help; empty: none
};

// The exit status for the final notification of a run: 0 for success and for a unit already up to
// date (71), the error code for notification 10 (1 for code 0 and for codes outside 1..255).
int ExitStatusFor(const RunOutcome& outcome);

// Parses args (args[0] = program path). Prints help (status 0) or a usage error (status 2) to the
// streams and returns that status, or returns nullopt with the options filled in. helpNote ends the
// help text when it is not empty.
std::optional<int> ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::ostream& out,
                                   std::ostream& err, const std::string& helpNote = {});

// What a parsed command line gives one run (its first port): the reverse of runs::RunCommandLine.
runs::RunRequest RunRequestOf(const CliOptions& options);

// The whole program: parse, evaluate the start-up options with internal mode from the per-user
// setting, run one update and wait for its final result. Returns the exit status.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const CliSeams& seams = {});

} // namespace zol::cli
