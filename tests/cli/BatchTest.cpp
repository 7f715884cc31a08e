// Several ports at once: the command lines of the children, the batch's exit status and the
// summary table.
#include "cli/Batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "runs/StationModel.h"

namespace zol::cli {
namespace {

using Strings = std::vector<std::string>;

// The command line of a batch's run on port, as the station model writes it for the batch.
Strings ChildArgs(const Strings& args, const std::string& port, const nlohmann::json& fields = {},
                  const std::string& trace = {}) {
  BatchSettings batch;
  batch.args = args;
  CliOptions parsed;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(ParseCliOptions(args, parsed, out, err), std::nullopt) << err.str();
  batch.ports = parsed.ports;
  batch.historyFile = parsed.historyFile;
  batch.tracesDir = parsed.tracesDir;
  batch.keepTraces = parsed.keepTraces;
  batch.readInfoOnly = parsed.readInfoOnly;
  runs::StationSettings model = BatchRunSettings(batch);
  model.program = "/self";
  return runs::StationChildCommandLine(model, port, fields, trace);
}

TEST(Batch, ChildArgsKeepEverythingButTheOtherPorts) {
  const std::vector<std::string> args = {"cli",       "--port",  "a",      "mf:+", "--port=b",
                                         "--history", "h.jsonl", "--port", "c",    "--read-info-only"};
  EXPECT_EQ(ChildArgs(args, "b", {{"run", 2}}),
            (std::vector<std::string>{"/self", "mf:+", "--read-info-only", "--port", "b", "--json", "--history",
                                      "h.jsonl", "--history-fields", R"({"run":2})"}));
  EXPECT_EQ(ChildArgs({"cli", "--json", "--port", "a", "--port", "b"}, "a"),
            (std::vector<std::string>{"/self", "--json", "--port", "a"}));
}

TEST(Batch, ExitStatusIsTheFirstFailingPortInOrder) {
  using O = std::vector<PortOutcome>;
  using runs::RowState;
  EXPECT_EQ(BatchExitStatus(O{{"a", RowState::Done, 0, "", {}}, {"b", RowState::UpToDate, 0, "", {}}}), 0);
  EXPECT_EQ(BatchExitStatus(O{{"a", RowState::Done, 0, "", {}},
                              {"b", RowState::Failed, 47, "", {}},
                              {"c", RowState::Cancelled, 20, "", {}}}),
            47);
  EXPECT_EQ(BatchExitStatus(O{{"a", RowState::Failed, 300, "", {}}, {"b", RowState::Cancelled, 20, "", {}}}), 1);
}

TEST(Batch, SummaryTableAlignsItsColumns) {
  using runs::RowState;
  const std::string table = SummaryTable(
      {{"/dev/ttyUSB0", RowState::Done, 0, "Update done.", std::chrono::milliseconds(12345), "Disconnect it."},
       {"p1", RowState::Cancelled, 20, "Process cancelled!", std::chrono::milliseconds(800), "Update again."},
       {"p2", RowState::UpToDate, 0, "Already.", std::chrono::milliseconds(100), ""},
       {"p3", RowState::Failed, 45, "Not done.", std::chrono::milliseconds(100), "", {"Error: no ping"}}});
  EXPECT_EQ(table, "Port          Result       Text                                 Duration  What now\n"
                   "/dev/ttyUSB0  ok           Update done.                         12.3 s    Disconnect it.\n"
                   "p1            cancelled    Process cancelled!                   0.8 s     Update again.\n"
                   "p2            up to date   Already.                             0.1 s\n"
                   "p3            failed (45)  Not done.  DFU tool: Error: no ping  0.1 s\n");
}

TEST(Batch, ChildArgsKeepPlainArgumentsAfterTheDoubleDash) {
  struct Case {
    Strings args;
    std::string port;
    Strings child;
  };
  const std::vector<Case> cases = {
      {{"cli", "--port", "a", "--yes", "--", "mf:+"}, "a", {"/self", "--yes", "--port", "a", "--json", "--", "mf:+"}},
      {{"cli", "--port", "a", "--port", "b", "--max-repeats", "2", "--", "mf:+", "cc:-"},
       "b",
       {"/self", "--max-repeats", "2", "--port", "b", "--json", "--", "mf:+", "cc:-"}},
      {{"cli", "--port", "a", "--port", "b", "--"}, "a", {"/self", "--port", "a", "--json"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChildArgs(c.args, c.port), c.child) << c.args.back();

  // What the children get parses to the same plain arguments and the child's one port.
  for (const auto& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    CliOptions parent;
    CliOptions child;
    ASSERT_EQ(ParseCliOptions(c.args, parent, out, err), std::nullopt) << err.str();
    ASSERT_EQ(ParseCliOptions(ChildArgs(c.args, c.port), child, out, err), std::nullopt) << err.str();
    EXPECT_EQ(child.ports, Strings{c.port});
    EXPECT_EQ(child.positional, parent.positional);
    EXPECT_EQ(child.maxRepeats, parent.maxRepeats);
    EXPECT_EQ(child.yes, parent.yes);
    EXPECT_TRUE(child.json);
  }
}

TEST(Batch, ATracedRunGetsAnOptionalTraceAndTheHistoryWithItsRun) {
  // Before the plain arguments, which stay as they are; the batch's own trace options are its own.
  EXPECT_EQ(
      ChildArgs({"cli", "--traces", "/t", "--keep-traces", "--history", "h.jsonl", "--yes", "--port", "a", "--port",
                 "b", "--", "--traces"},
                "a", {{"run", 1}}, "/t/a.trace"),
      (std::vector<std::string>{"/self", "--yes", "--port", "a", "--json", "--history", "h.jsonl", "--history-fields",
                                R"({"run":1})", "--optional-trace", "/t/a.trace", "--keep-traces", "--", "--traces"}));
}

} // namespace
} // namespace zol::cli
