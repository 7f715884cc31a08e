// One run of the command line: its options, the exit status from the final notification, and the
// real program for usage errors, a port that cannot be opened and the plain arguments after "--".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "cli/FastWaits.h"
#include "comm/Notifications.h"
#include "e2e/ChildProcess.h"
#include "support/TestFolder.h"
#include "support/Workspace.h"

namespace zol::cli {
namespace {

using namespace std::chrono_literals;

// Checks the command line at two levels. The mapping of outcomes to exit statuses and the option
// parsing are called inside this process, with string streams in place of the console. The fixture
// tests start the built program as a child process with a folder and environment of their own,
// then judge it by exit status, report lines and error output. Most of those children are given
// ports that do not exist, so the status tells how far a run got: 2 means the arguments were
// refused, 10 means it went on to the port.
TEST(CliExitStatus, FromTheFinalNotification) {
  // An error must never look like success. Errors 10 to 104 pass through unchanged, but POSIX
  // keeps only the low eight bits of an exit status, so 256 would arrive as 0; it becomes 1, as do
  // an error with value 0 and the negative -5.
  const std::vector<std::pair<RunOutcome, int>> cases = {
      {{cNT_DONE, 0, {}}, 0},    {{cNT_ERROR, 0, {}}, 1},     {{cNT_ERROR, 10, {}}, 10}, {{cNT_ERROR, 20, {}}, 20},
      {{cNT_ERROR, 47, {}}, 47}, {{cNT_ERROR, 104, {}}, 104}, {{cNT_ERROR, 256, {}}, 1}, {{cNT_ERROR, -5, {}}, 1},
  };
  for (const auto& [outcome, status] : cases) EXPECT_EQ(ExitStatusFor(outcome), status) << outcome.value;
}

// ---- options ----

TEST(CliOptions, Parsing) {
  std::ostringstream out;
  std::ostringstream err;
  CliOptions o;
  // No value returned means that the run may go on; a returned value is the status to exit with at
  // once. The first element is the program's name and is not parsed as an argument.
  EXPECT_EQ(ParseCliOptions({"cli", "--port", "/dev/ttyUSB0", "cc:-", "mf:+", "--header", "h.txt"}, o, out, err),
            std::nullopt);
  EXPECT_EQ(o.port, "/dev/ttyUSB0");
  EXPECT_EQ(o.headerFile, "h.txt");
  EXPECT_EQ(o.positional, (std::vector<std::string>{"cc:-", "mf:+"}));
  EXPECT_FALSE(o.readInfoOnly);

  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"cli"}, cExitUsage},           // --port is required
      {{"cli", "--port"}, cExitUsage}, // without its value
      {{"cli", "--port", "p", "--bogus"}, cExitUsage},
      {{"cli", "--help"}, cExitSuccess},
  };
  for (const auto& c : cases) {
    // Fresh options for each case, so that a port parsed in one cannot satisfy the next.
    CliOptions unused;
    EXPECT_EQ(ParseCliOptions(c.args, unused, out, err), c.status) << c.args.back();
  }
  // All the calls above write to the same stream, so this search and the next cover their output
  // together.
  EXPECT_NE(out.str().find("Exit status"), std::string::npos);
  // The shipped program's help has no test switch; the test build's names its variable.
  EXPECT_EQ(out.str().find("ZOL_TEST_"), std::string::npos);
  std::ostringstream testBuild;
  CliOptions unused;
  EXPECT_EQ(ParseCliOptions({"cli", "--help"}, unused, testBuild, err, test::cFastWaitsHelp), cExitSuccess);
  EXPECT_NE(testBuild.str().find("ZOL_TEST_FAST_WAITS"), std::string::npos);
}

TEST(CliOptions, SeveralPortsJsonAndHistory) {
  std::ostringstream out;
  std::ostringstream err;
  CliOptions o;
  ASSERT_EQ(ParseCliOptions({"cli", "--port", "a", "cc:-", "--port", "b", "--json", "--history", "h"}, o, out, err),
            std::nullopt)
      << err.str();
  EXPECT_EQ(o.ports, (std::vector<std::string>{"a", "b"}));
  // The single port is the first of the list, not the last one given.
  EXPECT_EQ(o.port, "a");
  EXPECT_EQ(o.positional, (std::vector<std::string>{"cc:-"}));
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.historyFile, "h");
}

TEST(CliOptions, SamePortTwiceOrAnUnwritableHistoryStartsNothing) {
  // The repeated port is not next to its twin, so comparing neighbours alone would miss it. In the
  // second case the history file's directory does not exist.
  const std::vector<std::vector<std::string>> cases = {
      {"cli", "--port", "/nonexistent/a", "--port", "/nonexistent/b", "--port", "/nonexistent/a"},
      {"cli", "--port", "/nonexistent/a", "--history", "/nonexistent/dir/h.jsonl"},
  };
  for (const auto& args : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli(args, out, err), cExitUsage) << args.back();
    EXPECT_EQ(out.str(), "") << args.back(); // no run was started
    EXPECT_FALSE(err.str().empty());
  }
}

TEST(CliOptions, YesAndMaxRepeats) {
  std::ostringstream out;
  std::ostringstream err;
  CliOptions o;
  ASSERT_EQ(ParseCliOptions({"cli", "--port", "p"}, o, out, err), std::nullopt);
  EXPECT_FALSE(o.yes);
  EXPECT_EQ(o.maxRepeats, std::nullopt); // no limit, as the window
  ASSERT_EQ(ParseCliOptions({"cli", "--port", "p", "--yes", "--max-repeats", "0", "mf:+"}, o, out, err), std::nullopt);
  EXPECT_TRUE(o.yes);
  // Zero is a real limit and has to stay distinct from no limit at all.
  EXPECT_EQ(o.maxRepeats, 0);
  // "1.5" starts with a valid number, so a parser that stops at the first odd character would
  // wrongly take it as 1.
  for (const char* bad : {"-1", "x", "1.5"}) {
    CliOptions unused;
    EXPECT_EQ(ParseCliOptions({"cli", "--port", "p", "--max-repeats", bad}, unused, out, err), cExitUsage) << bad;
  }
  std::ostringstream help;
  ParseCliOptions({"cli", "--help"}, o, help, err);
  EXPECT_NE(help.str().find("--yes"), std::string::npos);
  EXPECT_NE(help.str().find("--max-repeats"), std::string::npos);
  EXPECT_NE(help.str().find("SIGHUP"), std::string::npos);
}

// ---- the program itself ----

class CliProgramTest : public ::testing::Test {
protected:
  // Call this before Run, so that the setting is in place when the child starts.
  void SetIntern(bool on) { test::WriteInternSetting(folder_.ConfigHome(), on); }
  // Takes the arguments without the program's name and puts the path of the built program in
  // front.
  test::ChildProcess Run(std::vector<std::string> args) {
    args.insert(args.begin(), ZOL_CLI_PATH);
    return test::ChildProcess(std::move(args), folder_.CliEnv());
  }

  test::TestFolder folder_{"zol-cli"};
  // Refers into folder_, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const std::filesystem::path& dir_ = folder_.Path();
};

TEST_F(CliProgramTest, PortThatCannotBeOpenedEndsWith10) {
  const std::string port = (dir_ / "no-such-port").string();
  auto cli = Run({"--port", port});
  ASSERT_EQ(cli.Wait(60s), 10) << cli.Dump();
  const auto lines = cli.Lines();
  // Stops the test here on any other count, because the checks below index both lines.
  ASSERT_EQ(lines.size(), 2u) << cli.Dump();
  // Only the end is compared, since the text before the arrow is not fixed.
  EXPECT_TRUE(lines[0].ends_with(" -> Start at serial port \"" + port + "\"")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" -> Aborted because serial port \"" + port + "\" is not ready!")) << lines[1];
}

// The reason the port refused comes with the refusal, whatever step refused it; a name taken below
// /dev says which path was tried.
TEST_F(CliProgramTest, APortThatCannotBeOpenedIsNamedWithItsReason) {
  const std::string file = (dir_ / "plain-file").string();
  // The temporary stream closes at the end of this statement, so the text is in the file before a
  // child starts.
  std::ofstream(file) << "no terminal\n";
  const struct {
    std::string port;
    std::string reason;
  } cases[] = {
      {(dir_ / "no-such-port").string(), "no such port"},
      {file, "is no serial port"},
      {"zol-no-such-port", "/dev/zol-no-such-port: no such port"},
  };
  for (const auto& c : cases) {
    auto cli = Run({"--port", c.port});
    ASSERT_EQ(cli.Wait(60s), 10) << cli.Dump();
    // The newline pins the reason to the end of its line. For the last case the line ends with
    // "zol-no-such-port": /dev/zol-no-such-port: no such port.
    EXPECT_NE(cli.Stderr().find("zol-ke-update-cli: serial port \"" + c.port + "\": " + c.reason + "\n"),
              std::string::npos)
        << cli.Dump();
    EXPECT_NE(cli.Stderr().find("What now: The serial port could not be opened (" + c.reason), std::string::npos)
        << cli.Dump();
  }
}

TEST_F(CliProgramTest, UsageErrorsEndWith2AndStartNothing) {
  std::ofstream(dir_ / "bad-header.txt") << "bootloader=3\nbootloader version=x\n";
  const std::string fifo = (dir_ / "header-fifo").string();
  // Opening a FIFO for reading normally blocks until a writer comes, so a program that opened it
  // without checking the file type first would hang until the wait below runs out.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    bool intern;
    std::vector<std::string> args;
    std::string errorNames = ""; // a text the output must hold
  };
  // The mode of each row is chosen so that the intended rule refuses it: the header file rows use
  // internal mode, as they would otherwise fail on the mode alone.
  const std::vector<Case> cases = {
      {false, {"--port", "p", "--read-info-only"}},                                   // internal mode only
      {false, {"--port", "p", "--header", "h.txt", "f:+"}},                           // internal mode only
      {true, {"--port", "p", "--header", "h.txt"}},                                   // needs f:+
      {true, {"--port", "p", "--header", (dir_ / "bad-header.txt").string(), "f:+"}}, // unreadable
      {true, {"--port", "p", "--header", (dir_ / "missing.txt").string(), "f:+"}},
      {true, {"--port", "p", "--header", fifo, "f:+"}, "not a regular file"}, // no writer: refused at once
      {false, {"--port"}},
      // An update that clears the measurements is run only when the question is answered up front.
      {false, {"--port", "p", "mf:+"}, "--yes"},
      {true, {"--port", "p", "--", "mf:+"}, "--yes"},
      {false, {"--port", "p", "--port", "q", "--", "mf:+", "mf:-"}, "--yes"}, // the first one counts
  };
  for (const auto& c : cases) {
    // Written anew for each row, because all rows share one folder and would inherit the previous
    // mode.
    SetIntern(c.intern);
    auto cli = Run(c.args);
    EXPECT_EQ(cli.Wait(60s), 2) << c.args.back() << "\n" << cli.Dump();
    // A run reports this line even for a port that cannot be opened, so its absence shows that the
    // refusal came earlier.
    for (const auto& line : cli.Lines()) EXPECT_EQ(line.find("Start at serial port"), std::string::npos) << line;
    EXPECT_FALSE(cli.Stderr().empty());
    EXPECT_NE(cli.Dump().find(c.errorNames), std::string::npos) << cli.Dump();
  }
}

// Options after "--" reach every port's run: each run here gets as far as its port (which does not
// exist) instead of ending on a usage error.
TEST_F(CliProgramTest, PlainArgumentsAfterDoubleDashReachEveryPort) {
  for (const std::size_t count : {1u, 2u}) {
    std::vector<std::string> args;
    std::vector<std::string> ports;
    for (std::size_t i = 0; i < count; ++i) {
      // Each port gets its own name, as naming the same one twice is itself a usage error.
      ports.push_back((dir_ / ("no-such-port-" + std::to_string(i))).string());
      args.insert(args.end(), {"--port", ports.back()});
    }
    // The --yes has to stand before the double dash, after which it would be a plain argument;
    // without it mf:+ ends with status 2.
    args.insert(args.end(), {"--yes", "--", "mf:+", "cc:-"});
    auto cli = Run(args);
    ASSERT_EQ(cli.Wait(60s), 10) << cli.Dump();
    std::string out;
    // Joined into one text so that the search for each port does not depend on the order of the
    // lines.
    for (const auto& line : cli.Lines()) out += line + "\n";
    for (const auto& port : ports)
      EXPECT_NE(out.find("Aborted because serial port \"" + port + "\" is not ready!"), std::string::npos) << out;
    EXPECT_EQ(out.find("without a result"), std::string::npos) << out;
  }
}

} // namespace
} // namespace zol::cli
