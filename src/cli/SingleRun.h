#pragma once
// One update (or info read) on one port, as the window's Update (or File) button runs it: the
// report lines (a bar on a terminal), the event stream with --json, the trace and the history line.
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "cli/CliRun.h"
#include "comm/LineTrace.h"

namespace zol::cli {

// What the command line prepared for the run besides its options.
struct SingleRunSetup {
  std::shared_ptr<LineTrace> trace; // the run's trace (--trace, --optional-trace), or none
  std::string traceError;           // --optional-trace: why the run has no trace ("" where it has one)
  nlohmann::json historyFields = nlohmann::json::object(); // --history-fields: the owner's fields
  bool terminal = false;                                   // the report lines go to a terminal: a bar and a countdown
  bool beep = false; // standard error is a terminal: the end of the run beeps on it
};

// Runs the update with the options checked and applied; the exit status.
int RunSingle(const CliOptions& options, const CliSeams& seams, std::ostream& out, std::ostream& err,
              SingleRunSetup setup);

} // namespace zol::cli
