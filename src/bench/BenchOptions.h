#pragma once
// The bench window's command line: the station's options, so that a shortcut can start a
// configured bench.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runs/RunRequest.h"

namespace zol::bench {

struct BenchOptions {
  std::vector<std::string> patterns;      // --port PATTERN, repeated
  std::optional<std::string> historyFile; // --history FILE
  bool yes = false;                       // --yes: no question when watching starts
  std::optional<int> maxRepeats;          // --max-repeats N (none: the window's setting)
  bool start = false;                     // --start: watch at once
  bool reprogram = false;                 // --reprogram: also units that run the newest firmware
  std::optional<std::string> tracesDir;   // --traces DIR (default: a folder in the user's data folder)
  bool keepTraces = false;                // --keep-traces: successful runs keep their traces too
  std::vector<std::string> windowOptions; // cc:-, mf:+, mf:-, f:+ as plain arguments
};

// args[0] is the program. The options, or the text of a usage error. --help and --version are
// answered by HelpOrVersion before this.
std::variant<BenchOptions, std::string> ParseBenchOptions(const std::vector<std::string>& args);

// The text that --help or --version asks for (the first of them given), or none.
std::optional<std::string> HelpOrVersion(const std::vector<std::string>& args);

// What every run gets of the window's fields: --yes (when clearing the measurements was confirmed),
// --max-repeats N.
runs::RunRequest RunOptions(bool clearsConfirmed, int maxRepeats);

} // namespace zol::bench
