// The station: the command line with --watch on a bench folder where simulated loggers are plugged
// in (their links appear) and unplugged (their links go) one after another. Each logger that
// appears gets one run; one left on the bench is not run again; one plugged in again is; a run whose
// logger is unplugged ends with its error and the station goes on; Ctrl-C cancels and sums up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "options/StartupOptions.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const char* const cCancelled = "Process cancelled!";
const char* const cNoLoggerUpdate = "Aborted because no update is available for this logger!";

class StationE2e : public ::testing::Test {
protected:
  StationE2e() { fs::create_directories(bench_); }

  ChildProcess Station(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{ZOL_CLI_PATH, "--watch", "--port", (bench_ / "logger*").string(),
                                  "--history",  history_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return ChildProcess(std::move(argv), folder_.CliEnv());
  }

  // A logger plugged into the bench as bench/<name>, with a control FIFO to unplug and plug it.
  SimProcess Logger(const std::string& name, std::vector<std::string> args) {
    args.insert(args.end(), {"--link", Port(name), "--control", Control(name)});
    return SimProcess(std::move(args));
  }
  std::string Port(const std::string& name) const { return (bench_ / name).string(); }
  std::string Control(const std::string& name) const { return (folder_.Path() / (name + ".control")).string(); }

  void Send(const std::string& name, const std::string& command) { SendControl(Control(name), command); }

  std::vector<json> History() const {
    std::vector<json> records;
    std::ifstream in(history_);
    for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
    return records;
  }

  TestFolder folder_{"zol-station"};
  fs::path bench_ = folder_.Path() / "bench";
  std::string history_ = (folder_.Path() / "history.jsonl").string();
};

// The result line of a run: "<time>  <port>  run <id>  <result>  ...".
std::optional<std::string> WaitForResult(ChildProcess& cli, const std::string& port, int run,
                                         std::chrono::milliseconds timeout = 300s) {
  const std::regex result(".*  " + std::regex_replace(port, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "  run " +
                          std::to_string(run) +
                          "  (ok|already up to date|newer|cancelled|unplugged|failed \\(\\d+\\))  .*");
  return cli.WaitForLine([&](const std::string& l) { return std::regex_match(l, result); }, timeout);
}

std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// What a process holds: its open descriptors (the fewest of a few looks, since the watch opens the
// bench folder for a moment at each look) and its children.
std::size_t OpenFds(pid_t pid) {
  std::size_t fewest = SIZE_MAX;
  for (int look = 0; look < 5; ++look) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
    fewest = std::min(fewest, n);
    std::this_thread::sleep_for(7ms);
  }
  return fewest;
}
std::string Children(pid_t pid) {
  std::string children;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "children");
    std::ostringstream text; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
    text << in.rdbuf();
    children += text.str();
  }
  return children;
}

TEST_F(StationE2e, EachLoggerPluggedInIsUpdatedOnceUntilItIsPluggedInAgain) {
  auto station = Station();
  ASSERT_TRUE(station.WaitForLineContaining("Station: watching " + (bench_ / "logger*").string(), 30s))
      << station.Dump();

  // Three loggers, one after another: a WLAN unit, a BLE unit, a logger without update.
  auto wlan = Logger("logger1", {"--unit", "wlan", "--no-pace"});
  auto line = WaitForResult(station, Port("logger1"), 1);
  ASSERT_TRUE(line) << station.Dump();
  EXPECT_NE(line->find("  run 1  ok  logger 26135 ZOL610WxD 2.00  unit 26153 WLAN ZOL610W2D 1.03 -> 1.04  Update WLAN "
                       "ZOL610W2D V1.04 succesfully completed."),
            std::string::npos)
      << *line;
  const std::size_t idleFds = OpenFds(station.Pid());
  EXPECT_EQ(Children(station.Pid()), "");

  auto ble = Logger("logger2", {"--unit", "ble", "--no-pace"});
  line = WaitForResult(station, Port("logger2"), 2);
  ASSERT_TRUE(line) << station.Dump();
  EXPECT_NE(line->find("  ok  "), std::string::npos) << *line;
  EXPECT_NE(line->find("Update BLE2 ZOL610WD V2.05 succesfully completed."), std::string::npos) << *line;

  auto unknown = Logger("logger3", {"--no-pace", "--logger-class", "26136"});
  line = WaitForResult(station, Port("logger3"), 3);
  ASSERT_TRUE(line) << station.Dump();
  EXPECT_NE(line->find("  failed (40)  logger 26136 ZOL78 2.00  " + std::string(cNoLoggerUpdate)), std::string::npos)
      << *line;

  // The first logger stayed on the bench all that time (the ports were looked at again and again):
  // it was not run again. Unplugged and plugged in again, it is.
  EXPECT_EQ(CountContaining(station.Lines(), Port("logger1") + "  run "), 2u) << station.Dump(); // start, result
  Send("logger1", "unplug");
  ASSERT_TRUE(station.WaitForLineContaining(Port("logger1") + "  unplugged", 30s)) << station.Dump();
  Send("logger1", "plug");
  line = WaitForResult(station, Port("logger1"), 4);
  ASSERT_TRUE(line) << station.Dump();
  EXPECT_NE(line->find("  run 4  ok  "), std::string::npos) << *line;
  EXPECT_EQ(wlan.Report().value("programmed", false), true);

  // Four runs later the station holds what it held after the first.
  EXPECT_EQ(OpenFds(station.Pid()), idleFds);
  EXPECT_EQ(Children(station.Pid()), "");

  station.Signal(SIGINT);
  ASSERT_EQ(station.Wait(60s), 40) << station.Dump(); // the first failed run's status
  EXPECT_EQ(CountContaining(station.Lines(), "4 runs: 3 succeeded, 1 failed, 0 cancelled."), 1u) << station.Dump();

  // One history line per run, with the run id; the links lead to pseudo-terminals: no USB identity.
  const auto history = History();
  ASSERT_EQ(history.size(), 4u);
  const std::vector<std::string> ports = {Port("logger1"), Port("logger2"), Port("logger3"), Port("logger1")};
  const std::vector<int> codes = {0, 0, 40, 0};
  for (std::size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(history[i]["run"], i + 1);
    EXPECT_EQ(history[i]["port"], ports[i]);
    EXPECT_EQ(history[i]["result_code"], codes[i]);
    EXPECT_TRUE(history[i]["usb"].is_null());
  }
  EXPECT_EQ(history[0]["version_read_back"], "1.04");
  EXPECT_EQ(history[1]["version_read_back"], "2.05");
  EXPECT_EQ(history[2]["logger_class"], 26136);
}

TEST_F(StationE2e, UnplugDuringARunEndsItWithItsErrorAndCtrlCCancelsTheNext) {
  auto station = Station({"--json"});
  const auto progressOf = [&](int run) {
    return station.WaitForLine(
        [&](const std::string& l) {
          const json e = json::parse(l, nullptr, false);
          return e.is_object() && e.value("event", "") == "progress" && e.value("run", 0) == run;
        },
        300s);
  };
  const auto resultOf = [&](int run) {
    return station.WaitForLine(
        [&](const std::string& l) {
          const json e = json::parse(l, nullptr, false);
          return e.is_object() && e.value("event", "") == "result" && e.value("run", 0) == run;
        },
        300s);
  };

  // Unplugged while its image goes over the line: the run ends with an error of its own.
  auto logger = Logger("logger1", {"--unit", "wlan", "--pace"});
  ASSERT_TRUE(progressOf(1)) << station.Dump();
  Send("logger1", "unplug");
  const auto first = resultOf(1);
  ASSERT_TRUE(first) << station.Dump();
  const json failed = json::parse(*first);
  EXPECT_EQ(failed["success"], false);
  const int failedStatus = failed["exit_status"];
  EXPECT_NE(failedStatus, 20);

  // The station goes on: the next logger on that port gets its run; Ctrl-C cancels it.
  Send("logger1", "plug");
  ASSERT_TRUE(progressOf(2)) << station.Dump();
  station.Signal(SIGINT);
  ASSERT_EQ(station.Wait(120s), failedStatus) << station.Dump();
  const auto second = resultOf(2);
  ASSERT_TRUE(second);
  EXPECT_EQ(json::parse(*second)["text"], cCancelled);
  EXPECT_EQ(json::parse(*second)["exit_status"], 20);
  EXPECT_EQ(logger.Report().value("programmed", true), false);

  // Standard output holds only events, each tagged with its port and run; the rest is on stderr.
  std::set<int> runs;
  for (const auto& l : station.Lines()) {
    const json e = json::parse(l, nullptr, false);
    ASSERT_TRUE(e.is_object()) << l;
    EXPECT_EQ(e.value("port", ""), Port("logger1"));
    runs.insert(e.value("run", 0));
  }
  EXPECT_EQ(runs, (std::set<int>{1, 2}));
  EXPECT_NE(station.Stderr().find("  run 2  cancelled  "), std::string::npos) << station.Dump();
  EXPECT_NE(station.Stderr().find("2 runs: 0 succeeded, 1 failed, 1 cancelled."), std::string::npos) << station.Dump();
  EXPECT_EQ(History().size(), 2u);
}

TEST_F(StationE2e, InventoryIdentifiesWithoutProgrammingAndClearingNeedsYes) {
  // Clearing the measurements is never done unasked, not even on a bench.
  auto refused = Station({"mf:+"});
  EXPECT_EQ(refused.Wait(30s), 2) << refused.Dump();
  EXPECT_NE(refused.Stderr().find("--yes"), std::string::npos) << refused.Dump();

  fs::create_directories(fs::path(folder_.ConfigHome()) / "Quendaro");
  std::ofstream(fs::path(folder_.ConfigHome()) / "Quendaro" / "Zol.conf")
      << "[General]\nintern=" << InternCode() << "\n";
  auto station = Station({"--read-info-only"});
  auto logger = Logger("logger1", {"--unit", "wlan", "--no-pace"});
  const auto line = WaitForResult(station, Port("logger1"), 1);
  ASSERT_TRUE(line) << station.Dump();
  EXPECT_NE(
      line->find("  run 1  ok  logger 26135 ZOL610WxD 2.00  unit 26153 WLAN ZOL610W2D 1.03  Only read update info!"),
      std::string::npos)
      << *line;
  station.Signal(SIGTERM);
  ASSERT_EQ(station.Wait(60s), 0) << station.Dump();
  EXPECT_EQ(logger.Report().value("programmed", true), false);
  EXPECT_EQ(History().at(0)["result_code"], 70);
}

TEST_F(StationE2e, AnUpToDateUnitIsNotProgrammedUnlessReprogramIsGiven) {
  // The unit already runs the version the catalogue has for it (WLAN ZOL610W2D 1.04).
  auto station = Station();
  auto same = Logger("logger1", {"--unit", "wlan", "--no-pace", "--fw-version", "260"});
  auto line = WaitForResult(station, Port("logger1"), 1);
  ASSERT_TRUE(line) << station.Dump();
  EXPECT_NE(line->find("  run 1  already up to date  "), std::string::npos) << *line;
  EXPECT_NE(line->find("Unit already runs WLAN ZOL610W2D V1.04: not programmed."), std::string::npos) << *line;
  station.Signal(SIGINT);
  ASSERT_EQ(station.Wait(60s), 0) << station.Dump(); // not a failure
  EXPECT_EQ(CountContaining(station.Lines(), "1 run: 0 succeeded, 1 already up to date, 0 failed, 0 cancelled."), 1u)
      << station.Dump();
  // The unit was never even addressed in transparent mode: no transfer at all.
  EXPECT_EQ(same.Report().value("programmed", true), false);
  EXPECT_EQ(same.Report().value("transparent_entries", -1), 0);
  EXPECT_EQ(same.Report().value("blocks", -1), 0);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0]["result_code"], 71);
  EXPECT_EQ(History()[0]["exit_status"], 0);
  EXPECT_FALSE(History()[0].value("advice", "").empty());

  // --reprogram: programmed all the same.
  auto again = Station({"--reprogram"});
  line = WaitForResult(again, Port("logger1"), 1);
  ASSERT_TRUE(line) << again.Dump();
  EXPECT_NE(line->find("  run 1  ok  "), std::string::npos) << *line;
  again.Signal(SIGINT);
  EXPECT_EQ(again.Wait(60s), 0) << again.Dump();
  EXPECT_EQ(same.Report().value("programmed", false), true);
}

TEST_F(StationE2e, AnUnpluggedRunIsToldBeforeItsEnd) {
  auto station = Station();
  auto logger = Logger("logger1", {"--unit", "wlan", "--pace"});
  ASSERT_TRUE(station.WaitForLineContaining(Port("logger1") + "  run 1 started", 60s)) << station.Dump();
  // Well into the transfer (the paced line takes about 90 s), the logger is pulled out.
  ASSERT_TRUE(logger.WaitForReport([](const nlohmann::json& r) { return r.value("blocks", 0) > 20; }, 120s).first)
      << station.Dump();
  Send("logger1", "unplug");
  ASSERT_TRUE(WaitForResult(station, Port("logger1"), 1)) << station.Dump();
  // The station said so as soon as the port was gone, before the run's own end.
  const auto lines = station.Lines();
  const auto gone = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(Port("logger1") + "  unplugged during its run") != std::string::npos;
  });
  const auto ended = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(Port("logger1") + "  run 1  unplugged") != std::string::npos;
  });
  ASSERT_NE(gone, lines.end()) << station.Dump();
  ASSERT_NE(ended, lines.end()) << station.Dump();
  EXPECT_LT(gone - lines.begin(), ended - lines.begin()) << station.Dump();
  // Its result line says what state the unit is in and what to do: plug it in again, never "keep the
  // logger connected".
  EXPECT_NE(ended->find("incomplete"), std::string::npos) << *ended;
  EXPECT_NE(ended->find("plug the logger in again"), std::string::npos) << *ended;
  EXPECT_EQ(ended->find("keep the logger connected"), std::string::npos) << *ended;
  station.Signal(SIGINT);
  station.Wait(60s);
  // Its history line says so as well.
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0]["unplugged"], true) << History()[0];
}

// A pattern without a leading '/' is matched in the station's working folder; each run opens the
// absolute path of its match (a name without '/' would be looked up below /dev), and that path is
// the row's, the history's and the run's own. A path with bytes that are no UTF-8 (a C1 control
// among them) is shown escaped and kept exactly (escaped) in the history.
TEST_F(StationE2e, ARelativePatternsMatchesAreRunByTheirAbsolutePathsShownEscaped) {
  const std::string odd = "logger\x9b\xff";
  ChildProcess station({"/usr/bin/env", "-C", folder_.Path().string(), ZOL_CLI_PATH, "--watch", "--port",
                        "bench/logger*", "--history", history_},
                       folder_.CliEnv());
  ASSERT_TRUE(station.WaitForLineContaining("Station: watching bench/logger*", 30s)) << station.Dump();
  auto wlan = Logger("logger1", {"--unit", "wlan", "--no-pace"});
  ASSERT_TRUE(station.WaitForLineContaining(Port("logger1") + "  run 1 started", 30s)) << station.Dump();
  auto unknown = Logger(odd, {"--no-pace", "--logger-class", "26136"});
  const auto ok = WaitForResult(station, Port("logger1"), 1);
  ASSERT_TRUE(ok) << station.Dump();
  EXPECT_NE(ok->find("  ok  "), std::string::npos) << *ok;
  const std::string shown = (bench_ / "logger\\x9b\\xff").string();
  const auto failed = WaitForResult(station, shown, 2);
  ASSERT_TRUE(failed) << station.Dump();
  EXPECT_NE(failed->find("  failed (40)  logger 26136 ZOL78 2.00  " + std::string(cNoLoggerUpdate)), std::string::npos)
      << *failed;
  station.Signal(SIGINT);
  ASSERT_EQ(station.Wait(60s), 40) << station.Dump();
  const std::string output = station.Dump();
  EXPECT_EQ(output.find('\x9b'), std::string::npos) << output;
  EXPECT_EQ(output.find('\xff'), std::string::npos) << output;

  std::map<std::string, int> codes; // of each port as the history has it
  for (const auto& record : History()) codes[record["port"].get<std::string>()] = record["result_code"];
  EXPECT_EQ(codes, (std::map<std::string, int>{{Port("logger1"), 0}, {shown, 40}}));
}

// The station's own notices name ports too: a run whose trace cannot be made says so with its
// port, escaped like every other line (a traces "folder" that is a file makes every trace fail).
TEST_F(StationE2e, ANoticeThatNamesAnOddPortIsEscaped) {
  const fs::path traces = folder_.Path() / "traces-file";
  std::ofstream(traces) << "not a folder\n";
  ChildProcess station(
      {ZOL_CLI_PATH, "--watch", "--port", Port("logger*"), "--history", history_, "--traces", traces.string()},
      folder_.CliEnv());
  ASSERT_TRUE(station.WaitForLineContaining("Station: watching", 30s)) << station.Dump();
  auto unknown = Logger("logger\x1b[2J", {"--no-pace", "--logger-class", "26136"});
  const std::string shown = Port("logger\\x1b[2J");
  ASSERT_TRUE(WaitForResult(station, shown, 1)) << station.Dump();
  station.Signal(SIGINT);
  ASSERT_EQ(station.Wait(60s), 40) << station.Dump();
  const std::string output = station.Dump();
  EXPECT_NE(output.find("run 1 on " + shown + " has no trace: "), std::string::npos) << output;
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
}

} // namespace
} // namespace zol::test
