// Several loggers at once: the command line given several ports runs one copy of itself per port
// against several simulators (a WLAN unit, a BLE unit, a unit without update, a silent logger),
// shows each port's lines, ends with a summary table and the exit status of the first failing
// port, and passes Ctrl-C on to every run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const char* const cCancelled = "Process cancelled!";
const char* const cNoImage = "There is no update available or the logger has another update ID!";

class BatchE2e : public ::testing::Test {
protected:
  ChildProcess Cli(const std::vector<std::string>& ports, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{ZOL_CLI_PATH, "--history", history_};
    for (const auto& p : ports) argv.insert(argv.end(), {"--port", p});
    argv.insert(argv.end(), extra.begin(), extra.end());
    return ChildProcess(std::move(argv), folder_.CliEnv());
  }

  // History records by port (each port must have exactly one).
  std::map<std::string, json> HistoryByPort() const {
    std::map<std::string, json> out;
    std::ifstream in(history_);
    for (std::string line; std::getline(in, line);) {
      const json h = json::parse(line);
      EXPECT_TRUE(out.emplace(h["port"].get<std::string>(), h).second) << "second record for " << h["port"];
    }
    return out;
  }

  TestFolder folder_{"zol-batch"};
  std::string history_ = (folder_.Path() / "history.jsonl").string();
};

// Waits until the event stream (--json) has shown progress on n ports.
bool TransfersUnderWay(ChildProcess& cli, std::size_t n) {
  std::set<std::string> transferring;
  return cli
      .WaitForLine(
          [&](const std::string& l) {
            const json e = json::parse(l, nullptr, false);
            if (e.is_object() && e.value("event", "") == "progress") transferring.insert(e.value("port", ""));
            return transferring.size() == n;
          },
          300s)
      .has_value();
}

// The summary row of a port: "<port>  <result>  <text>  <duration>" (its advice on the line after it).
std::string SummaryRow(const std::vector<std::string>& lines, const std::string& port) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->starts_with(port + " ")) return *it;
  return {};
}

TEST_F(BatchE2e, MixedLoggersEachEndTheirOwnWayAndTheFirstFailureIsTheStatus) {
  SimProcess wlan({"--unit", "wlan", "--no-pace"});
  SimProcess ble({"--unit", "ble", "--no-pace"});
  SimProcess noUpdate({"--unit", "wlan", "--no-pace", "--update-class", "26152"});
  SimProcess silent({"--no-pace", "--silent"});
  const std::vector<std::string> ports = {wlan.Port(), ble.Port(), noUpdate.Port(), silent.Port()};
  auto cli = Cli(ports);

  // Plain lines prefixed by the port; the silent logger repeats until the batch is cancelled.
  const auto finalLine = [&cli](const std::string& port, const std::string& text) {
    return cli.WaitForLine([&](const std::string& l) { return l.starts_with(port + ": ") && l.ends_with(text); }, 420s);
  };
  ASSERT_TRUE(finalLine(wlan.Port(), "succesfully completed.")) << cli.Dump();
  ASSERT_TRUE(finalLine(ble.Port(), "succesfully completed.")) << cli.Dump();
  ASSERT_TRUE(finalLine(noUpdate.Port(), cNoImage)) << cli.Dump();
  ASSERT_TRUE(finalLine(silent.Port(), "Repeat update because communication error!")) << cli.Dump();
  cli.Signal(SIGINT);
  ASSERT_EQ(cli.Wait(120s), 47) << cli.Dump();

  const auto lines = cli.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), silent.Port() + ": " + cCancelled), lines.end()) << cli.Dump();
  // Of a transfer's progress the plain lines show the first, one per tenth and the last.
  std::vector<std::string> progress;
  for (const auto& l : lines)
    if (l.starts_with(wlan.Port() + ": Progress ")) progress.push_back(l.substr(wlan.Port().size() + 2));
  EXPECT_EQ(progress, (std::vector<std::string>{"Progress 1%", "Progress 10%", "Progress 20%", "Progress 30%",
                                                "Progress 40%", "Progress 50%", "Progress 60%", "Progress 70%",
                                                "Progress 80%", "Progress 90%", "Progress 99%"}))
      << cli.Dump();
  EXPECT_TRUE(SummaryRow(lines, wlan.Port()).find("  ok  ") != std::string::npos) << cli.Dump();
  EXPECT_TRUE(SummaryRow(lines, ble.Port()).find("  ok  ") != std::string::npos) << cli.Dump();
  EXPECT_TRUE(SummaryRow(lines, noUpdate.Port()).find("failed (47)  " + std::string(cNoImage)) != std::string::npos);
  // A cancelled port reads as cancelled, not as a failure.
  EXPECT_NE(SummaryRow(lines, silent.Port()).find(" cancelled "), std::string::npos);
  EXPECT_NE(SummaryRow(lines, silent.Port()).find(cCancelled), std::string::npos);
  EXPECT_EQ(wlan.Report().value("programmed", false), true);
  EXPECT_EQ(ble.Report().value("programmed", false), true);

  const auto history = HistoryByPort();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history.at(wlan.Port())["version_read_back"], "1.04");
  EXPECT_EQ(history.at(ble.Port())["entry"]["index"], 3);
  EXPECT_EQ(history.at(ble.Port())["version_read_back"], "2.05");
  EXPECT_EQ(history.at(noUpdate.Port())["result_code"], 47);
  EXPECT_EQ(history.at(silent.Port())["result_code"], 20);
  EXPECT_EQ(history.at(silent.Port())["result_text"], cCancelled);
}

TEST_F(BatchE2e, CtrlCCancelsEveryRunAndJsonPassesTheEventsOn) {
  SimProcess first({"--unit", "wlan", "--pace"});
  SimProcess second({"--unit", "wlan", "--pace"});
  SimProcess silent({"--no-pace", "--silent"});
  const std::vector<std::string> ports = {first.Port(), second.Port(), silent.Port()};
  auto cli = Cli(ports, {"--json"});

  // Both transfers are under way.
  ASSERT_TRUE(TransfersUnderWay(cli, 2)) << cli.Dump();
  cli.Signal(SIGINT);
  ASSERT_EQ(cli.Wait(120s), 20) << cli.Dump();

  // Standard output holds only the runs' events; each run ends with its cancel result.
  std::map<std::string, json> results;
  for (const auto& line : cli.Lines()) {
    const json e = json::parse(line, nullptr, false);
    ASSERT_TRUE(e.is_object()) << line;
    EXPECT_EQ(e.value("schema", ""), "zol-ke-update-events/1");
    if (e["event"] == "result") {
      EXPECT_TRUE(results.emplace(e["port"].get<std::string>(), e).second);
    }
  }
  ASSERT_EQ(results.size(), 3u) << cli.Dump();
  for (const auto& [port, result] : results) {
    EXPECT_EQ(result["text"], cCancelled) << port;
    EXPECT_EQ(result["exit_status"], 20) << port;
  }
  // The summary is on standard error: each port's row says it was cancelled.
  std::vector<std::string> display;
  std::istringstream err(cli.Stderr());
  for (std::string line; std::getline(err, line);) display.push_back(line);
  for (const auto& port : ports) {
    EXPECT_NE(SummaryRow(display, port).find("  cancelled  Process cancelled!  "), std::string::npos) << cli.Dump();
  }
  EXPECT_EQ(first.Report().value("programmed", true), false);
  EXPECT_EQ(second.Report().value("programmed", true), false);
  EXPECT_EQ(HistoryByPort().size(), 3u);
}

// A batch killed outright has no chance to pass a cancel on: each run then gets SIGTERM from the
// system (Linux), which it takes as Ctrl-C, so no run goes on unattended and each one still ends
// with its cancel result in the history.
TEST_F(BatchE2e, AKilledBatchLeavesNoRunBehind) {
  SimProcess first({"--unit", "wlan", "--pace"});
  SimProcess second({"--unit", "wlan", "--pace"});
  auto cli = Cli({first.Port(), second.Port()}, {"--json"});
  ASSERT_TRUE(TransfersUnderWay(cli, 2)) << cli.Dump();
  cli.Signal(SIGKILL);
  ASSERT_EQ(cli.Wait(30s), 128 + SIGKILL);

  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (HistoryByPort().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  const auto history = HistoryByPort();
  ASSERT_EQ(history.size(), 2u);
  for (const auto& [port, record] : history) {
    EXPECT_EQ(record["result_code"], 20) << port;
    EXPECT_EQ(record["result_text"], cCancelled) << port;
  }
  EXPECT_EQ(first.Report().value("programmed", true), false);
  EXPECT_EQ(second.Report().value("programmed", true), false);
}

} // namespace
} // namespace zol::test
