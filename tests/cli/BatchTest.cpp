// Several ports at once: the command lines of the children, the batch's exit status and the
// summary table.
#include "cli/Batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"

namespace zol::cli {
namespace {

using Strings = std::vector<std::string>;

TEST(Batch, ChildArgsKeepEverythingButTheOtherPorts) {
  const std::vector<std::string> args = {"cli",       "--port",  "a",      "mf:+", "--port=b",
                                         "--history", "h.jsonl", "--port", "c",    "--read-info-only"};
  EXPECT_EQ(ChildArgs(args, "/self", "b"), (std::vector<std::string>{"/self", "mf:+", "--history", "h.jsonl",
                                                                     "--read-info-only", "--port", "b", "--json"}));
  EXPECT_EQ(ChildArgs({"cli", "--json", "--port", "a", "--port", "b"}, "/self", "a"),
            (std::vector<std::string>{"/self", "--json", "--port", "a"}));
}

TEST(Batch, ExitStatusIsTheFirstFailingPortInOrder) {
  using O = std::vector<PortOutcome>;
  EXPECT_EQ(BatchExitStatus(O{{"a", 0, "", {}}, {"b", 0, "", {}}}), 0);
  EXPECT_EQ(BatchExitStatus(O{{"a", 0, "", {}}, {"b", 47, "", {}}, {"c", 20, "", {}}}), 47);
  EXPECT_EQ(BatchExitStatus(O{{"a", 300, "", {}}, {"b", 20, "", {}}}), 1);
}

TEST(Batch, SummaryTableAlignsItsColumns) {
  const std::string table =
      SummaryTable({{"/dev/ttyUSB0", 0, "Update done.", std::chrono::milliseconds(12345), "Disconnect it.", 0},
                    {"p1", 20, "Process cancelled!", std::chrono::milliseconds(800), "Update again.", 20},
                    {"p2", 0, "Already.", std::chrono::milliseconds(100), "", 71}});
  EXPECT_EQ(table, "Port          Result       Text                Duration  What now\n"
                   "/dev/ttyUSB0  ok           Update done.        12.3 s    Disconnect it.\n"
                   "p1            failed (20)  Process cancelled!  0.8 s     Update again.\n"
                   "p2            up to date   Already.            0.1 s\n");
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
      {{"cli", "--port", "a", "--port", "b", "--"}, "a", {"/self", "--port", "a", "--json", "--"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChildArgs(c.args, "/self", c.port), c.child) << c.args.back();

  // What the children get parses to the same plain arguments and the child's one port.
  for (const auto& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    CliOptions parent;
    CliOptions child;
    ASSERT_EQ(ParseCliOptions(c.args, parent, out, err), std::nullopt) << err.str();
    ASSERT_EQ(ParseCliOptions(ChildArgs(c.args, "/self", c.port), child, out, err), std::nullopt) << err.str();
    EXPECT_EQ(child.ports, Strings{c.port});
    EXPECT_EQ(child.positional, parent.positional);
    EXPECT_EQ(child.maxRepeats, parent.maxRepeats);
    EXPECT_EQ(child.yes, parent.yes);
    EXPECT_TRUE(child.json);
  }
}

TEST(Batch, ATracedRunGetsItsOwnTraceAndHistoryFile) {
  const std::vector<std::string> child{"/self", "--traces", "/t", "--keep-traces", "--history", "h.jsonl",
                                       "--yes", "--port",   "a",  "--json",        "--",        "--traces"};
  // Before the plain arguments, which stay as they are.
  EXPECT_EQ(TracedChildArgs(child, "/t/a.trace", "/p/run-1.jsonl"),
            (std::vector<std::string>{"/self", "--yes", "--port", "a", "--json", "--trace", "/t/a.trace", "--history",
                                      "/p/run-1.jsonl", "--", "--traces"}));
  // Without a history file of the batch's own, the run's --history stays.
  EXPECT_EQ(TracedChildArgs({"/self", "--traces=/t", "--history=h", "--port", "a"}, "/t/a.trace", ""),
            (std::vector<std::string>{"/self", "--history=h", "--port", "a", "--trace", "/t/a.trace"}));
}

} // namespace
} // namespace zol::cli
