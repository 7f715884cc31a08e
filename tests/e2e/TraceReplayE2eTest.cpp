// Traces that replay: a run of the real command line against the simulator is traced (--trace),
// the trace is played back by zol-sim --replay, and a second run of the command line against the
// replay ends exactly as the first: the same exit status, the same report lines (without their
// times), the same sentence, and the same bytes both ways on the line. Every fault of the simulator
// that ends a run, and a WLAN and a BLE success; one of them with the shipped waits and the recorded
// timing. Traces that were cut or edited are refused with the place, never a hang.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "e2e/ChildProcess.h"
#include "sim/ReplayScript.h"
#include "support/FileContent.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;

struct CliRun {
  int status = -1;
  std::vector<std::string> report; // standard output without the time stamps
  std::string whatNow;
  std::string dump;
};

// The bytes each way, as the replay reads the trace.
struct Line {
  std::vector<std::uint8_t> fromHost, toHost;
  std::string result;
};
Line LineOf(const std::string& trace) {
  const zolsim::ReplayScript script = zolsim::ParseReplayScript(ReadFile(trace));
  Line line;
  for (const auto& op : script.ops) {
    auto& to = op.kind == zolsim::ReplayOp::Kind::Expect ? line.fromHost : line.toHost;
    const auto bytes = script.BytesOf(op);
    to.insert(to.end(), bytes.begin(), bytes.end());
  }
  line.result = script.result;
  return line;
}

class TraceReplay : public ::testing::Test {
protected:
  CliRun Cli(const std::vector<std::string>& extra, const std::string& trace, bool fastWaits = true) {
    std::vector<std::string> argv{ZOL_CLI_PATH, "--port", link_, "--trace", trace};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildProcess cli(std::move(argv), {"XDG_CONFIG_HOME=" + folder_.ConfigHome(),
                                       std::string("ZOL_TEST_FAST_WAITS=") + (fastWaits ? "1" : "0")});
    CliRun run;
    const auto status = cli.Wait(300s);
    run.dump = cli.Dump();
    run.status = status.value_or(-1);
    static const std::regex stamp(R"(^\d\d-\d\d-\d\d -> )");
    for (const auto& l : cli.Lines()) run.report.push_back(std::regex_replace(l, stamp, ""));
    const std::string err = cli.Stderr();
    const auto at = err.find("What now: ");
    if (at != std::string::npos) run.whatNow = err.substr(at, err.find('\n', at) - at);
    return run;
  }

  // A run against the simulator with these options, traced into trace.
  CliRun Record(std::vector<std::string> simArgs, const std::vector<std::string>& cliArgs, const std::string& trace,
                bool fastWaits = true) {
    simArgs.insert(simArgs.end(), {"--no-pace", "--link", link_});
    SimProcess sim(simArgs);
    return Cli(cliArgs, trace, fastWaits);
  }

  // The same run against the replay of trace; the replay's exit status and standard error in
  // replayStatus and replayErr.
  CliRun Replay(const std::string& trace, const std::vector<std::string>& cliArgs, const std::string& again,
                bool fast = true, bool fastWaits = true) {
    std::vector<std::string> argv{SimProcess::DefaultPath(), "--replay", trace, "--link", link_};
    if (fast) argv.push_back("--fast");
    ChildProcess replay(std::move(argv));
    EXPECT_TRUE(replay.WaitForLineContaining("PORT ", 20s)) << replay.Dump();
    CliRun run = Cli(cliArgs, again, fastWaits);
    replayStatus = replay.Wait(120s).value_or(-1);
    replayErr = replay.Stderr();
    return run;
  }

  std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }

  TestFolder folder_{"zol-trace-replay"};
  std::string link_ = Path("logger");
  int replayStatus = -1;
  std::string replayErr;
};

struct Case {
  const char* name;
  std::vector<std::string> sim;
  std::vector<std::string> cli;
  int status; // of the recorded run: the fault did end it
};

class TraceReplayEnds : public TraceReplay, public ::testing::WithParamInterface<Case> {};

TEST_P(TraceReplayEnds, AsTheRecordedRunEnded) {
  const Case& c = GetParam();
  const std::string trace = Path("recorded.trace");
  const CliRun recorded = Record(c.sim, c.cli, trace);
  ASSERT_EQ(recorded.status, c.status) << recorded.dump;

  const std::string again = Path("replayed.trace");
  const CliRun replayed = Replay(trace, c.cli, again);
  EXPECT_EQ(replayStatus, 0) << replayErr;
  EXPECT_EQ(replayed.status, recorded.status) << replayed.dump << replayErr;
  EXPECT_EQ(replayed.report, recorded.report) << replayed.dump;
  EXPECT_EQ(replayed.whatNow, recorded.whatNow);
  EXPECT_FALSE(recorded.whatNow.empty());

  // The replayed run put the same bytes on the line both ways.
  const Line first = LineOf(trace);
  const Line second = LineOf(again);
  EXPECT_FALSE(first.fromHost.empty());
  EXPECT_EQ(second.fromHost, first.fromHost);
  EXPECT_EQ(second.toHost, first.toHost);
  EXPECT_EQ(second.result, first.result);
  EXPECT_EQ(first.result.rfind(std::to_string(recorded.status == 30 ? 30 : recorded.status), 0), 0u) << first.result;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TraceReplayEnds,
    ::testing::Values(Case{"SilentLogger", {"--silent"}, {"--max-repeats", "1"}, 30},
                      Case{"LoggerExceptionFlag", {"--exception-flag"}, {}, 41},
                      Case{"NoPowerOnFrame", {"--por-not-por"}, {}, 102},
                      Case{"BadPowerOnCrc", {"--por-bad-crc"}, {}, 101},
                      Case{"RefusalAtABlock", {"--status-on-block", "3:11"}, {}, 103},
                      Case{"LineDropMidTransfer", {"--drop-after", "30000"}, {}, 100},
                      Case{"WlanSuccess", {"--unit", "wlan"}, {}, 0}, Case{"BleSuccess", {"--unit", "ble"}, {}, 0},
                      Case{"BleExtendedError", {"--unit", "ble", "--ble-ext-error-data", "5"}, {}, 45}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The shipped waits and the recorded timing (no --fast) on the path with the hand-over to the tool.
TEST_F(TraceReplay, ABleRunWithTheShippedWaitsReplaysInItsRecordedTime) {
  const std::string trace = Path("recorded.trace");
  const CliRun recorded = Record({"--unit", "ble"}, {}, trace, false);
  ASSERT_EQ(recorded.status, 0) << recorded.dump;
  const CliRun replayed = Replay(trace, {}, Path("replayed.trace"), false, false);
  EXPECT_EQ(replayStatus, 0) << replayErr;
  EXPECT_EQ(replayed.status, 0) << replayed.dump;
  EXPECT_EQ(replayed.report, recorded.report);
}

TEST_F(TraceReplay, TheTraceIsANewOwnerOnlyFileNamedByTheResultAndTheHistory) {
  const std::string trace = Path("run.trace");
  const std::string history = Path("history.jsonl");
  const CliRun recorded = Record({"--exception-flag"}, {"--history", history, "--json"}, trace);
  ASSERT_EQ(recorded.status, 41) << recorded.dump;
  struct stat st {};
  ASSERT_EQ(::stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const nlohmann::json line = nlohmann::json::parse(ReadFile(history));
  EXPECT_EQ(line["trace"], trace);
  EXPECT_EQ(nlohmann::json::parse(recorded.report.back())["trace"], trace) << recorded.report.back();

  // Never overwritten: a second run on the same name is a usage error and leaves the file alone.
  const std::string before = ReadFile(trace);
  const CliRun again = Record({"--exception-flag"}, {}, trace);
  EXPECT_EQ(again.status, 2) << again.dump;
  EXPECT_NE(again.dump.find("exists already"), std::string::npos) << again.dump;
  EXPECT_EQ(ReadFile(trace), before);
}

TEST_F(TraceReplay, ACutOrEditedTraceIsRefusedWithItsPlace) {
  const std::string trace = Path("recorded.trace");
  ASSERT_EQ(Record({"--exception-flag"}, {}, trace).status, 41);
  const std::string content = ReadFile(trace);

  struct Broken {
    const char* what;
    std::string content;
    const char* message;
  };
  const std::size_t lastLine = content.rfind('\n', content.size() - 2) + 1;
  const std::size_t escape = content.find("^@");
  std::vector<Broken> broken = {
      {"cut in a line", content.substr(0, content.size() / 2), "the file was cut"},
      {"cut after a line", content.substr(0, lastLine), "without its end line"},
      {"bad escape", content.substr(0, escape) + "^~" + content.substr(escape + 2), "no escape: '^~'"},
      {"empty", "", "the trace is empty"},
  };
  for (const auto& b : broken) {
    const std::string path = Path("broken.trace");
    WriteFile(path, b.content);
    ChildProcess replay({SimProcess::DefaultPath(), "--replay", path, "--fast"});
    EXPECT_EQ(replay.Wait(20s), 2) << b.what << ": " << replay.Dump();
    EXPECT_NE(replay.Stderr().find(b.message), std::string::npos) << b.what << ": " << replay.Stderr();
    EXPECT_TRUE(replay.Lines().empty()) << b.what << ": no port offered";
  }

  // An edited byte in what the updater writes (the first byte of the logger identity request):
  // the replay stops at once and says where; the updater's run ends on its own.
  const std::size_t request = content.find("\nw ", content.find("\nw ", content.find("\nw ") + 1) + 1);
  ASSERT_NE(request, std::string::npos);
  std::string edited = content;
  const std::size_t data = edited.find(' ', request + 3) + 1;
  edited[data] = 'X';
  WriteFile(Path("edited.trace"), edited);
  const CliRun run = Replay(Path("edited.trace"), {}, Path("replayed.trace"));
  EXPECT_EQ(replayStatus, 1) << replayErr;
  EXPECT_NE(replayErr.find("the updater wrote something else at offset 16 of what it wrote"), std::string::npos)
      << replayErr;
  EXPECT_NE(replayErr.find("expected 58 "), std::string::npos) << replayErr;
  EXPECT_NE(replayErr.find(", got 81 "), std::string::npos) << replayErr;
  EXPECT_NE(run.status, 0) << run.dump;
}

} // namespace
} // namespace zol::test
