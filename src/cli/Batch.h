#pragma once
// Several loggers at once: one copy of the command line per port, each in its own process (the
// worker's shared options are process-wide), run in parallel. The parent reads each child's event
// stream (--json) and shows one progress line per port on a terminal, else plain lines prefixed by
// the port; at the end a summary table. Ctrl-C is passed on to every child, so each run ends with
// its own "Process cancelled!".
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zol::cli {

// The arguments for the child of one port: args (args[0] = program path) with every --port option
// removed, then "--port <port>" and, unless present, "--json", then a "--" and the plain arguments
// after it, if args has them. Program path replaced by self. Every other option (--yes,
// --max-repeats, --history, ...) is passed on as given.
std::vector<std::string> ChildArgs(const std::vector<std::string>& args, const std::string& self,
                                   const std::string& port);

struct PortOutcome {
  std::string port;
  int exitStatus = 1;
  std::string text;
  std::chrono::milliseconds duration{0};
  std::string advice = {};            // what happened, the unit's state, what to do
  std::optional<int> resultCode = {}; // the result's code (71: already up to date), none without one
};

// 0 when every port succeeded; otherwise the exit status of the first failing port in the order the
// ports were given (1 when that status is out of 1..255).
int BatchExitStatus(const std::vector<PortOutcome>& outcomes);

// The summary table: a header and one row per port (port, result, text, duration, what now).
std::string SummaryTable(const std::vector<PortOutcome>& outcomes);

struct BatchSettings {
  std::vector<std::string> args; // the whole command line as given
  std::vector<std::string> ports;
  // Every run traced into a new file in this folder; a successful run's trace is removed unless
  // keepTraces. With a history file the runs' lines then name their traces as they are kept.
  std::optional<std::string> tracesDir;
  bool keepTraces = false;
  std::optional<std::string> historyFile;
  bool json = false;     // pass the children's events on to out; the display goes to err
  bool terminal = false; // the display stream is a terminal: redraw one line per port
};

// A child's command line (ChildArgs) with the batch's own trace options taken out and, where not
// empty, "--trace tracePath" and "--history historyPath" (in place of the batch's --history)
// before its plain arguments.
std::vector<std::string> TracedChildArgs(std::vector<std::string> child, const std::string& tracePath,
                                         const std::string& historyPath);

// Runs the batch and returns its exit status.
int RunBatch(const BatchSettings& settings, std::ostream& out, std::ostream& err);

} // namespace zol::cli
