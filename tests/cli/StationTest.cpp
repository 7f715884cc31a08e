// The command lines of the station's children: one port each, the station's history file with the
// run's own fields, no watch; everything after "--" stays as it is.
#include "cli/Station.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "runs/StationModel.h"

namespace zol::cli {
namespace {

using Paths = std::vector<std::string>;

// The command line of the station's run on port, as the station model writes it for the station.
Paths StationChildArgs(const Paths& args, const std::string& self, const std::string& port,
                       const nlohmann::json& historyFields = nlohmann::json::object()) {
  CliOptions parsed;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(ParseCliOptions(args, parsed, out, err), std::nullopt) << err.str();
  const runs::StationSettings settings = StationRunSettings(parsed, self, std::chrono::seconds(2));
  return runs::RunCommandLine(settings.program, runs::StationRunRequest(settings, port, historyFields));
}

TEST(StationChildArgs, OnePortTheHistoryWithItsRunAndNoWatch) {
  EXPECT_EQ(StationChildArgs({"cli", "--watch", "--port", "/b/*", "--history", "h.jsonl", "--yes", "mf:+"}, "/self",
                             "/b/l1", {{"run", 1}}),
            (Paths{"/self", "--yes", "--max-repeats", "3", "--port", "/b/l1", "--json", "--history", "h.jsonl",
                   "--history-fields", R"({"run":1})", "--skip-up-to-date", "--", "mf:+"}));
  // After "--" everything is a plain argument and stays as it is.
  EXPECT_EQ(
      StationChildArgs({"cli", "--json", "--history=h", "--port=/b/*", "--watch", "--", "--watch"}, "/self", "/b/l2"),
      (Paths{"/self", "--max-repeats", "3", "--port", "/b/l2", "--json", "--history", "h", "--skip-up-to-date", "--",
             "--watch"}));
  // --reprogram is the station's: its runs program up-to-date units, and an inventory programs
  // nothing at all.
  EXPECT_EQ(StationChildArgs({"cli", "--watch", "--reprogram", "--yes"}, "/self", "/b/l3"),
            (Paths{"/self", "--yes", "--max-repeats", "3", "--port", "/b/l3", "--json"}));
  EXPECT_EQ(StationChildArgs({"cli", "--watch", "--read-info-only"}, "/self", "/b/l4"),
            (Paths{"/self", "--max-repeats", "3", "--read-info-only", "--port", "/b/l4", "--json"}));
  // A bound of the station's own goes to its runs instead of the default.
  EXPECT_EQ(StationChildArgs({"cli", "--watch", "--max-repeats", "0"}, "/self", "/b/l5"),
            (Paths{"/self", "--max-repeats", "0", "--port", "/b/l5", "--json", "--skip-up-to-date"}));
  EXPECT_EQ(StationChildArgs({"cli", "--watch", "--max-repeats=7"}, "/self", "/b/l6"),
            (Paths{"/self", "--max-repeats", "7", "--port", "/b/l6", "--json", "--skip-up-to-date"}));
  // The station's own traces folder is not passed on: each run gets a trace file of its own.
  EXPECT_EQ(StationChildArgs({"cli", "--watch", "--traces", "/t", "--keep-traces"}, "/self", "/b/l7"),
            (Paths{"/self", "--max-repeats", "3", "--port", "/b/l7", "--json", "--skip-up-to-date"}));
}

} // namespace
} // namespace zol::cli
