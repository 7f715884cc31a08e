// What the bench shows in words: a row's state, a result, elapsed times and counts; its command
// line and the options every run gets from it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/BenchRow.h"

namespace zol::bench {
namespace {

using namespace std::chrono_literals;

TEST(BenchTexts, StatesResultsAndCounts) {
  struct Case {
    RowState state;
    int percent;
    const char* before;
    const char* after;
    const char* text;
    std::string stateText;
    const char* result;
  };
  const std::string reason = "Aborted because no update is available for this logger!";
  const std::vector<Case> cases{
      {RowState::WaitingForLogger, 0, "", "", "", "Waiting for the logger", "failed"},
      {RowState::Updating, 42, "1.03", "", "", "Updating 42 %", "failed"},
      {RowState::Done, 100, "1.03", "1.04", "Update ... completed.", "Done: 1.03 -> 1.04", "updated 1.03 -> 1.04"},
      {RowState::Done, 100, "", "", "", "Done", "updated"},
      {RowState::Failed, 0, "", "", reason.c_str(), "Failed: " + reason, nullptr},
      {RowState::Unplugged, 37, "1.03", "", "Logger does not answer!",
       "Unplugged during the run: Logger does not answer!", "unplugged during the run: Logger does not answer!"},
      {RowState::Cancelled, 10, "", "", "Process cancelled!", "Cancelled", "cancelled"},
      {RowState::UpToDate, 0, "1.04", "", "Unit already runs WLAN ZOL610W2D V1.04: not programmed.",
       "Already up to date: 1.04", "already up to date (1.04)"},
  };
  for (const auto& c : cases) {
    BenchRow row;
    row.state = c.state;
    row.percent = c.percent;
    row.before = c.before;
    row.after = c.after;
    row.text = c.text;
    SCOPED_TRACE(StateName(c.state));
    EXPECT_EQ(StateText(row), c.stateText);
    if (c.result != nullptr) {
      EXPECT_EQ(ResultText(row), c.result);
    }
  }
  BenchRow failed;
  failed.state = RowState::Failed;
  failed.text = reason;
  EXPECT_EQ(ResultText(failed), std::string("failed: ") + reason);

  EXPECT_EQ(ElapsedText(0ms), "0 s");
  EXPECT_EQ(ElapsedText(59999ms), "59 s");
  EXPECT_EQ(ElapsedText(184000ms), "3 min 04 s");
  EXPECT_EQ(CountsText({3, 1, 0, 2}), "Updated 3   Failed 1   Running 2");
  EXPECT_EQ(CountsText({0, 0, 2, 0}), "Updated 0   Failed 0   Cancelled 2   Running 0");
  EXPECT_EQ(CountsText({2, 0, 0, 1, 3}), "Updated 2   Up to date 3   Failed 0   Running 1");

  // While running: a wait with its countdown, a repeat with its hint, a port gone during its run.
  BenchRow waiting;
  waiting.state = RowState::Waiting;
  waiting.waitText = "Waiting for the unit to restart";
  waiting.waitSeconds = 18;
  EXPECT_EQ(StateText(waiting), "Waiting for the unit to restart: 18 s");
  BenchRow repeat;
  repeat.attempt = 4;
  repeat.text = "No answer from the logger (attempt 3): check the cable and that the logger is switched on";
  EXPECT_EQ(StateText(repeat), repeat.text);
  BenchRow gone;
  gone.state = RowState::Unplugged;
  gone.running = true;
  gone.text = "Progress 40%";
  EXPECT_EQ(StateText(gone), "Unplugged: the run is ending");
  // Once ended, the sentence comes first and the run's own text after it.
  gone.running = false;
  gone.text = "cEX_KE_TIMEOUT";
  gone.advice = "The unit stopped answering while the image was being sent.";
  EXPECT_EQ(StateText(gone),
            "Unplugged during the run: The unit stopped answering while the image was being sent. (cEX_KE_TIMEOUT)");
}

TEST(BenchOptions, TheStationsOptionsAndStart) {
  const auto parsed = ParseBenchOptions({"zol-ke-bench", "--port", "/dev/ttyUSB*", "--port=/dev/ttyACM?", "--history",
                                         "/tmp/h.jsonl", "--max-repeats", "3", "--start", "mf:+", "cc:-"});
  ASSERT_TRUE(std::holds_alternative<BenchOptions>(parsed)) << std::get<std::string>(parsed);
  const auto& o = std::get<BenchOptions>(parsed);
  EXPECT_EQ(o.patterns, (std::vector<std::string>{"/dev/ttyUSB*", "/dev/ttyACM?"}));
  EXPECT_EQ(o.historyFile, "/tmp/h.jsonl");
  EXPECT_EQ(o.maxRepeats, 3);
  EXPECT_TRUE(o.start);
  EXPECT_FALSE(o.yes);
  EXPECT_EQ(o.windowOptions, (std::vector<std::string>{"mf:+", "cc:-"}));
  EXPECT_EQ(RunOptions(o, true), (std::vector<std::string>{"--yes", "--max-repeats", "3"}));
  EXPECT_FALSE(o.tracesDir.has_value()); // the window's default folder then
  const auto traced = ParseBenchOptions({"zol-ke-bench", "--traces", "/tmp/t", "--keep-traces", "--reprogram"});
  ASSERT_TRUE(std::holds_alternative<BenchOptions>(traced)) << std::get<std::string>(traced);
  EXPECT_EQ(std::get<BenchOptions>(traced).tracesDir, "/tmp/t");
  EXPECT_TRUE(std::get<BenchOptions>(traced).keepTraces);
  EXPECT_TRUE(std::get<BenchOptions>(traced).reprogram);
  EXPECT_EQ(RunOptions(BenchOptions{}, false), std::vector<std::string>{});

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"zol-ke-bench", "--max-repeats", "-1"}, {"zol-ke-bench", "--history"}, {"zol-ke-bench", "--watch"}})
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseBenchOptions(bad))) << bad[1];

  EXPECT_NE(HelpOrVersion({"zol-ke-bench", "--help"}).value_or("").find("--start"), std::string::npos);
  EXPECT_EQ(HelpOrVersion({"zol-ke-bench", "--version"}).value_or("").rfind("zol-ke-bench ", 0), 0u);
  EXPECT_FALSE(HelpOrVersion({"zol-ke-bench", "--", "--help"}));
}

} // namespace
} // namespace zol::bench
