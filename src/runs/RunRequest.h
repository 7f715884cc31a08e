#pragma once
// What one run of the updater is given when a station, a batch or the bench starts it as a child:
// the typed form of the child's command line. RunCommandLine writes the command line; the updater's
// own parser reads it back (cli::RunRequestOf), so a field has one name on both sides. The
// station's own options (the watch, its patterns, --reprogram, the traces folder) are no part of
// it: a child gets what its request holds and nothing copied from the station's command line.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zol::runs {

struct RunRequest {
  std::string port = {};                       // --port
  bool json = false;                           // --json: the event stream on standard output
  bool yes = false;                            // --yes: the window's question answered (mf:+)
  std::optional<int> maxRepeats = {};          // --max-repeats N; none: no bound
  bool readInfoOnly = false;                   // --read-info-only
  std::optional<std::string> headerFile = {};  // --header FILE
  bool skipUpToDate = false;                   // --skip-up-to-date
  std::optional<std::string> historyFile = {}; // --history FILE
  // --history-fields J, with historyFile: fields the run's history line gets besides its own (a
  // station's run id, the port's USB identity); an object, none when empty.
  nlohmann::json historyFields = nlohmann::json::object();
  std::optional<std::string> optionalTrace = {}; // --optional-trace FILE
  bool keepTraces = false;                       // --keep-traces
  std::vector<std::string> plain = {};           // the window's options (mf:+, cc:-, ...), after a "--"

  bool operator==(const RunRequest&) const = default;
};

// program, then the request's options in a fixed order, --port, ..., and "--" before the plain
// arguments (when there are any). --history-fields only with a history file and fields.
std::vector<std::string> RunCommandLine(const std::string& program, const RunRequest& request);

} // namespace zol::runs
