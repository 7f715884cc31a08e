// What a single run tells the technician, against the simulated logger: the waits as events in
// their place, the attempts and hints of a logger that does not answer, the advice after a line
// that dies during the transfer (event stream and history), a unit already up to date or with newer
// firmware that is left alone, and one whose firmware differs only in print or platform that is not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/ChildProcess.h"
#include "e2e/EventShape.h"
#include "e2e/SimTrace.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class AdviceE2e : public ::testing::Test {
protected:
  ChildProcess Cli(const std::string& port, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{ZOL_CLI_PATH, "--port", port, "--json", "--history", history_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return ChildProcess(std::move(argv), {"XDG_CONFIG_HOME=" + folder_.ConfigHome(), "ZOL_TEST_FAST_WAITS=1"});
  }

  json OnlyHistoryLine() const {
    std::vector<json> lines;
    std::ifstream in(history_);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? json::object() : lines.back();
  }

  TestFolder folder_{"zol-advice"};
  std::string history_ = (folder_.Path() / "history.jsonl").string();
};

std::vector<json> Events(const ChildProcess& cli) {
  std::vector<json> events;
  for (const auto& line : cli.Lines()) {
    json e = json::parse(line, nullptr, false);
    if (e.is_object()) events.push_back(std::move(e));
  }
  return events;
}

TEST_F(AdviceE2e, AWlanRunAnnouncesItsStartAndRestartWaitsInPlace) {
  SimProcess sim({"--unit", "wlan", "--no-pace"});
  auto cli = Cli(sim.Port());
  ASSERT_EQ(cli.Wait(300s), 0) << cli.Dump();
  const auto events = Events(cli);
  EXPECT_EQ(EventShape(events), WlanUpdateShape()) << cli.Dump();
  std::vector<json> waits;
  for (const auto& e : events)
    if (e["event"] == "wait") waits.push_back(e);
  ASSERT_EQ(waits.size(), 2u);
  // The lengths of the shipped program, although this build waits less.
  EXPECT_EQ(waits[0]["seconds"], 2);
  EXPECT_EQ(waits[0]["text"], "Waiting for the logger to start");
  EXPECT_EQ(waits[1]["seconds"], 25);
  EXPECT_EQ(waits[1]["text"], "Waiting for the unit to restart");
  EXPECT_EQ(events.back()["stage"], "read-back");
  EXPECT_NE(cli.Stderr().find("Waiting for the unit to restart (25 s)\n"), std::string::npos) << cli.Stderr();
  EXPECT_NE(cli.Stderr().find("What now: " + events.back()["advice"].get<std::string>()), std::string::npos);

  const json h = OnlyHistoryLine();
  EXPECT_EQ(h["advice"], events.back()["advice"]);
  EXPECT_FALSE(h["updater_version"].get<std::string>().empty());
  EXPECT_TRUE(h.contains("operator") && h.contains("host"));
}

TEST_F(AdviceE2e, ASilentLoggerCountsItsAttemptsWithAHintEach) {
  SimProcess sim({"--no-pace", "--silent"});
  auto cli = Cli(sim.Port(), {"--max-repeats", "2"});
  ASSERT_EQ(cli.Wait(300s), 30) << cli.Dump();
  const auto events = Events(cli);
  const std::vector<std::string> expected = {"start",  "wait:start",  "repeat", "wait:repeat", "start", "wait:start",
                                             "repeat", "wait:repeat", "start",  "wait:start",  "result"};
  EXPECT_EQ(EventShape(events), expected) << cli.Dump();
  std::vector<int> attempts;
  for (const auto& e : events) {
    if (e["event"] == "repeat") {
      attempts.push_back(e["attempt"]);
      EXPECT_EQ(e["hint"], "No answer from the logger (attempt " + std::to_string(e["attempt"].get<int>()) +
                               "): check the cable and that the logger is switched on");
      EXPECT_NE(cli.Stderr().find(e["hint"].get<std::string>() + "\n"), std::string::npos) << cli.Stderr();
    }
    if (e["event"] == "wait" && e["what"] == "repeat") {
      EXPECT_EQ(e["seconds"].get<double>(), 1.5);
      EXPECT_EQ(e["text"], "Waiting before the next attempt");
    }
  }
  EXPECT_EQ(attempts, (std::vector<int>{1, 2}));
  const json& result = events.back();
  EXPECT_EQ(result["error_code"], 30);
  EXPECT_EQ(result["stage"], "before-unit");
  EXPECT_NE(result["advice"].get<std::string>().find("Nothing was written"), std::string::npos) << result;
}

TEST_F(AdviceE2e, ALineThatDiesDuringTheTransferLeavesTheUnitPossiblyIncomplete) {
  SimProcess sim({"--unit", "wlan", "--no-pace", "--drop-after", "30000"});
  auto cli = Cli(sim.Port());
  const auto status = cli.Wait(300s);
  ASSERT_TRUE(status.has_value()) << cli.Dump();
  ASSERT_EQ(*status, 100) << cli.Dump();
  const auto events = Events(cli);
  ASSERT_FALSE(events.empty());
  bool progressed = false;
  for (const auto& e : events) progressed = progressed || e["event"] == "progress";
  EXPECT_TRUE(progressed) << cli.Dump();
  const json& result = events.back();
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["stage"], "transfer");
  const std::string advice = result["advice"];
  EXPECT_NE(advice.find("may be incomplete"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("cEX_"), std::string::npos) << advice;
  EXPECT_NE(cli.Stderr().find("What now: " + advice + "\n"), std::string::npos) << cli.Stderr();

  const json h = OnlyHistoryLine();
  EXPECT_EQ(h["result_code"], 100);
  EXPECT_EQ(h["advice"], advice);
}

TEST_F(AdviceE2e, AUnitAlreadyUpToDateIsLeftAlone) {
  SimProcess sim({"--unit", "wlan", "--no-pace", "--fw-version", "260"}); // 1.04, the built-in entry's
  auto cli = Cli(sim.Port(), {"--skip-up-to-date"});
  ASSERT_EQ(cli.Wait(120s), 0) << cli.Dump();
  const auto events = Events(cli);
  EXPECT_EQ(EventShape(events), (std::vector<std::string>{"start", "wait:start", "20", "21", "25", "22", "23", "20",
                                                          "21", "23", "22", "27", "26", "result"}))
      << cli.Dump();
  const json& result = events.back();
  EXPECT_EQ(result["error_code"], 71);
  EXPECT_EQ(result["exit_status"], 0);
  EXPECT_EQ(result["text"], "Unit already runs WLAN ZOL610W2D V1.04: not programmed.");
  EXPECT_EQ(result["stage"], "before-unit");
  EXPECT_NE(result["advice"].get<std::string>().find("Nothing was written"), std::string::npos);

  // The logger was never switched to transparent mode, nothing of the image went out.
  sim.Stop();
  const auto trace = ReadTrace(sim.TracePath());
  EXPECT_FALSE(trace.empty());
  EXPECT_TRUE(DataOffsets(trace).empty());
  for (const auto& f : trace)
    EXPECT_FALSE(f.fromHost && f.bytes.size() >= 2 && f.bytes[0] == 0x82 && f.bytes[1] == 0x30)
        << "transparent mode asked";
  EXPECT_EQ(OnlyHistoryLine()["result_code"], 71);

  // Without the option the same unit is programmed as ever.
  SimProcess again({"--unit", "wlan", "--no-pace", "--fw-version", "260"});
  auto plain = Cli(again.Port());
  ASSERT_EQ(plain.Wait(300s), 0) << plain.Dump();
  again.Stop();
  EXPECT_FALSE(DataOffsets(ReadTrace(again.TracePath())).empty());
}

// The logger was never asked for transparent mode: nothing reached the unit.
bool TransparentModeAsked(const std::vector<TraceFrame>& trace) {
  for (const auto& f : trace)
    if (f.fromHost && f.bytes.size() >= 2 && f.bytes[0] == 0x82 && f.bytes[1] == 0x30) return true;
  return false;
}

TEST_F(AdviceE2e, AUnitWithNewerFirmwareIsLeftAloneWithItsOwnResult) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--unit", "wlan", "--fw-version", "261"},
       "Unit runs WLAN ZOL610W2D V1.05, newer than V1.04 here: not programmed."},
      {{"--unit", "ble", "--fw-version", "0x0206"},
       "Unit runs BLE2 ZOL610WD V2.06, newer than V2.05 here: not programmed."},
  };
  for (const auto& [unit, text] : cases) {
    SCOPED_TRACE(text);
    std::filesystem::remove(history_);
    std::vector<std::string> args = {"--no-pace"};
    args.insert(args.end(), unit.begin(), unit.end());
    SimProcess sim(args);
    auto cli = Cli(sim.Port(), {"--skip-up-to-date"});
    ASSERT_EQ(cli.Wait(120s), 0) << cli.Dump();
    const auto events = Events(cli);
    ASSERT_FALSE(events.empty());
    const json& result = events.back();
    EXPECT_EQ(result["error_code"], 72) << cli.Dump();
    EXPECT_EQ(result["exit_status"], 0);
    EXPECT_EQ(result["text"], text);
    EXPECT_EQ(result["stage"], "before-unit");
    EXPECT_NE(cli.Stderr().find("What now: "), std::string::npos) << cli.Stderr();
    const json h = OnlyHistoryLine();
    EXPECT_EQ(h["result_code"], 72);
    EXPECT_EQ(h["result_text"], text);
    EXPECT_EQ(h["exit_status"], 0);
    sim.Stop();
    EXPECT_FALSE(TransparentModeAsked(ReadTrace(sim.TracePath())));
    EXPECT_EQ(sim.Report().value("programmed", true), false);
  }
}

TEST_F(AdviceE2e, AUnitWhoseFirmwareHasAnotherPrintOrPlatformIsProgrammed) {
  // Version 1.04, the entry's, but not the entry's print (31) or platform (18).
  const std::vector<std::vector<std::string>> cases = {{"--fw-print", "35"}, {"--fw-platform", "99"}};
  for (const auto& other : cases) {
    SCOPED_TRACE(other.front());
    std::filesystem::remove(history_);
    std::vector<std::string> args = {"--unit", "wlan", "--no-pace", "--fw-version", "260"};
    args.insert(args.end(), other.begin(), other.end());
    SimProcess sim(args);
    auto cli = Cli(sim.Port(), {"--skip-up-to-date"});
    ASSERT_EQ(cli.Wait(300s), 0) << cli.Dump();
    const auto events = Events(cli);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["text"], "Update WLAN ZOL610W2D V1.04 succesfully completed.") << cli.Dump();
    EXPECT_EQ(OnlyHistoryLine()["result_code"], 0);
    sim.Stop();
    EXPECT_FALSE(DataOffsets(ReadTrace(sim.TracePath())).empty());
    EXPECT_EQ(sim.Report().value("programmed", false), true);
  }
}

} // namespace
} // namespace zol::test
