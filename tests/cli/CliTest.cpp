// The command line's own parts: its event loop, its console rendering, option parsing and exit
// statuses; and the real program for usage errors and a port that cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliRun.h"
#include "cli/ConsoleView.h"
#include "cli/EventLoop.h"
#include "cli/FastWaits.h"
#include "comm/Notifications.h"
#include "e2e/ChildProcess.h"
#include "presenter/StartupOptions.h"

namespace zol::cli {
namespace {

using namespace std::chrono_literals;

// Drives the event loop and the console view in process, then option parsing and exit statuses,
// and finally the built program as a child. The loop gathers timers, posted notifications and a
// cancel request, and hands them to the callbacks passed to Run until the last callback says that
// the run is over. The view writes to a string stream, so its output can be compared byte by byte.
// The program tests give each child a configuration folder of its own, which must be filled before
// the child starts.
TEST(EventLoop, CancelFirstThenNotificationsInOrderThenDueTimers) {
  EventLoop loop;
  std::vector<std::string> seen;
  // The later timer is registered first, so the expected order can only come from the due times
  // and not from the order of the calls.
  loop.RunLater(30, [&] { seen.push_back("timer 30"); });
  loop.RunLater(0, [&] { seen.push_back("timer 0"); });
  loop.post(20, 1);
  loop.post(21, 2);
  // Requested after both posts and yet expected first: a cancel overtakes notifications that are
  // already waiting.
  loop.RequestCancel();
  // The final notification comes from another thread while the loop sleeps.
  std::thread worker([&loop] {
    // Longer than the 30 ms timer, so both timers have normally fired by then and the loop has
    // nothing left to wait for but this post, which has to wake it.
    std::this_thread::sleep_for(100ms);
    loop.post(cNT_DONE, 0);
  });
  bool done = false;
  loop.Run({[&](std::int32_t code, std::int32_t value) {
              seen.push_back("note " + std::to_string(code) + "/" + std::to_string(value));
              // The third callback reads this flag, so the final notification is what lets Run
              // return.
              done = code == cNT_DONE;
            },
            [&] { seen.push_back("cancel"); }, [&] { return done; }});
  // The worker holds a reference to loop and must end before it is destroyed; destroying a thread
  // that was not joined would also terminate the program.
  worker.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"cancel", "note 20/1", "note 21/2", "timer 0", "timer 30", "note 0/0"}));
}

// A fixed stamp takes the place of a changing time, which is what makes exact comparison of the
// output possible. The terminal flag chooses between plain report lines and a bar that is redrawn.
ConsoleView::Settings TestSettings(bool terminal) {
  ConsoleView::Settings s;
  s.port = "ttyX";
  s.terminal = terminal;
  s.stamp = [](const std::string& text) { return "T -> " + text; };
  return s;
}

TEST(ConsoleView, PipeGetsProgressAsReportLines) {
  EventLoop loop;
  std::ostringstream out;
  ConsoleView view(out, loop, TestSettings(false));
  view.SetRunning(true);
  view.AddReport("Start");
  view.AddProgressReport("Progress 5%");
  // Adds nothing to a pipe: the expected output has one line for 5%, and that one comes from
  // AddProgressReport.
  view.SetProgress(5);
  view.SetRunning(false);
  EXPECT_EQ(out.str(), "T -> Start\nT -> Progress 5%\n");
}

TEST(ConsoleView, TerminalRedrawsOneBarAndKeepsReportLinesAboveIt) {
  EventLoop loop;
  std::ostringstream out;
  ConsoleView view(out, loop, TestSettings(true));
  view.SetRunning(true);
  view.SetProgress(0); // no bar before the first progress
  // Prints nothing on a terminal, where the bar drawn by SetProgress shows the progress instead.
  view.AddProgressReport("Progress 25%");
  view.SetProgress(25);
  view.AddReport("unit text");
  view.SetProgress(50);
  view.SetRunning(false);
  const std::string bar25 = ConsoleView::BarText(25);
  const std::string bar50 = ConsoleView::BarText(50);
  // In order: SetProgress(25) draws the bar from the start of the line. AddReport erases it,
  // writes its own line and draws the 25% bar again below. SetProgress(50) draws over that bar.
  // SetRunning(false) draws it once more and ends the line, so that later output does not land on
  // the bar. "\r" returns to the line's start and "\x1b[K" erases from the cursor to its end.
  EXPECT_EQ(out.str(), "\r" + bar25 + "\x1b[K" + "\r\x1b[K" + "T -> unit text\n" + "\r" + bar25 + "\x1b[K" + "\r" +
                           bar50 + "\x1b[K" + "\r" + bar50 + "\x1b[K" + "\n");
  // The bar has 40 cells, so 25% fills 10 and leaves 30 dots. The number is padded to three
  // places, which keeps the text equally long from 0% to 100%.
  EXPECT_EQ(ConsoleView::BarText(25), "[##########..............................]  25%");
  EXPECT_EQ(ConsoleView::BarText(100), "[########################################] 100%");
}

TEST(CliExitStatus, FromTheFinalNotification) {
  const std::vector<std::pair<RunOutcome, int>> cases = {
      {{cNT_DONE, 0}, 0},      {{cNT_ERROR, 0}, 1},     {{cNT_ERROR, 10}, 10},   {{cNT_ERROR, 20}, 20},
      {{cNT_ERROR, 47}, 47},   {{cNT_ERROR, 104}, 104}, {{cNT_ERROR, 256}, 1},   {{cNT_ERROR, -5}, 1},
  };
  // Values from 1 to 255 can serve as a status unchanged, as 10, 47 and 104 do here. An error must
  // not end with 0, so 0, 256 and -5 all turn into 1.
  for (const auto& [outcome, status] : cases) EXPECT_EQ(ExitStatusFor(outcome), status) << outcome.value;
}

TEST(CliOptions, Parsing) {
  std::ostringstream out;
  std::ostringstream err;
  CliOptions o;
  // std::nullopt means that the options are complete and the program may go on; a number would be
  // the status to end with at once.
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
  // The first three are refused with the usage status, whereas asking for help counts as success
  // although no port is given.
  const std::vector<Case> cases = {
      {{"cli"}, cExitUsage},                        // --port is required
      {{"cli", "--port"}, cExitUsage},              // without its value
      {{"cli", "--port", "p", "--bogus"}, cExitUsage},
      {{"cli", "--help"}, cExitSuccess},
  };
  for (const auto& c : cases) {
    CliOptions unused;
    EXPECT_EQ(ParseCliOptions(c.args, unused, out, err), c.status) << c.args.back();
  }
  EXPECT_NE(out.str().find("Exit status"), std::string::npos);
  // The shipped program's help has no test switch; the test build's names its variable.
  EXPECT_EQ(out.str().find("ZOL_TEST_"), std::string::npos);
  // A separate stream, because out already holds the help without the additional text and both
  // versions are checked.
  std::ostringstream testBuild;
  CliOptions unused;
  EXPECT_EQ(ParseCliOptions({"cli", "--help"}, unused, testBuild, err, test::cFastWaitsHelp), cExitSuccess);
  EXPECT_NE(testBuild.str().find("ZOL_TEST_FAST_WAITS"), std::string::npos);
}

// ---- the program itself ----

class CliProgramTest : public ::testing::Test {
protected:
  // The process id and the test's name make the folder unique, so tests running at the same time
  // do not overwrite each other's settings.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zol-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "Quendaro");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Replaces the whole settings file at each call, so a case does not inherit the mode of the one
  // before. Internal mode is on only with the value of InternCode(); the 1 written otherwise
  // leaves it off. Call it before Run.
  void SetIntern(bool on) {
    std::ofstream(dir_ / "Quendaro" / "Zol.conf") << "[General]\nintern=" << (on ? InternCode() : 1) << "\n";
  }
  test::ChildProcess Run(std::vector<std::string> args) {
    args.insert(args.begin(), ZOL_CLI_PATH);
    // XDG_CONFIG_HOME makes the child look for its settings in the test's folder and not in those
    // of the user running the tests.
    return test::ChildProcess(std::move(args), {"XDG_CONFIG_HOME=" + dir_.string(), "ZOL_TEST_FAST_WAITS=1"});
  }

  std::filesystem::path dir_;
};

TEST_F(CliProgramTest, PortThatCannotBeOpenedEndsWith10) {
  const std::string port = (dir_ / "no-such-port").string();
  auto cli = Run({"--port", port});
  // Ends the test on a wrong status and prints what the child wrote, since the line checks would
  // say little after that.
  ASSERT_EQ(cli.Wait(60s), 10) << cli.Dump();
  const auto lines = cli.Lines();
  ASSERT_EQ(lines.size(), 2u) << cli.Dump();
  EXPECT_TRUE(lines[0].ends_with(" -> Start at serial port \"" + port + "\"")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" -> Aborted because serial port \"" + port + "\" is not ready!")) << lines[1];
}

TEST_F(CliProgramTest, UsageErrorsEndWith2AndStartNothing) {
  // The first line is well formed and the version is not a number, so the header is refused
  // although the file can be opened.
  std::ofstream(dir_ / "bad-header.txt") << "bootloader=3\nbootloader version=x\n";
  const std::string fifo = (dir_ / "header-fifo").string();
  // Nobody ever writes to this FIFO. Reading it as an ordinary file would block, so the program
  // has to look at the file type first to end in time.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    bool intern;
    std::vector<std::string> args;
    std::string errorNames = ""; // a text the output must hold
  };
  const std::vector<Case> cases = {
      {false, {"--port", "p", "--read-info-only"}},                        // internal mode only
      {false, {"--port", "p", "--header", "h.txt", "f:+"}},                // internal mode only
      {true, {"--port", "p", "--header", "h.txt"}},                        // needs f:+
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
    // Written anew for each case before its child starts, because "--header" and
    // "--read-info-only" are judged by this mode.
    SetIntern(c.intern);
    auto cli = Run(c.args);
    EXPECT_EQ(cli.Wait(60s), 2) << c.args.back() << "\n" << cli.Dump();
    // No case may get as far as a run, whose first report line would hold this text.
    for (const auto& line : cli.Lines()) EXPECT_EQ(line.find("Start at serial port"), std::string::npos) << line;
    EXPECT_FALSE(cli.Stderr().empty());
    EXPECT_NE(cli.Dump().find(c.errorNames), std::string::npos) << cli.Dump();
  }
}

// Options after "--" reach every port's run: each run here gets as far as its port (which does not
// exist) instead of ending on a usage error.
TEST_F(CliProgramTest, PlainArgumentsAfterDoubleDashReachEveryPort) {
  // One port is the plain case; two make a batch, where the arguments after "--" have to be handed
  // on for each port.
  for (const std::size_t count : {1u, 2u}) {
    std::vector<std::string> args;
    std::vector<std::string> ports;
    for (std::size_t i = 0; i < count; ++i) {
      ports.push_back((dir_ / ("no-such-port-" + std::to_string(i))).string());
      args.insert(args.end(), {"--port", ports.back()});
    }
    // "--yes" stands before the double dash because what follows that is taken as plain arguments;
    // it answers the question that "mf:+" raises.
    args.insert(args.end(), {"--yes", "--", "mf:+", "cc:-"});
    auto cli = Run(args);
    ASSERT_EQ(cli.Wait(60s), 10) << cli.Dump();
    std::string out;
    for (const auto& line : cli.Lines()) out += line + "\n";
    // Each port must have its own message, so a batch that passed the arguments to its first port
    // only would fail here.
    for (const auto& port : ports)
      EXPECT_NE(out.find("Aborted because serial port \"" + port + "\" is not ready!"), std::string::npos) << out;
    EXPECT_EQ(out.find("without a result"), std::string::npos) << out;
  }
}

} // namespace
} // namespace zol::cli
