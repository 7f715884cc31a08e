// What the bench shows in words: a row's state and details, a result, elapsed times and counts, the
// questions of Stop and Cancel; how the table's columns share its width; the results as copied and
// saved; its command line and the options every run gets from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "bench/BenchColumns.h"
#include "bench/BenchOptions.h"
#include "bench/BenchResults.h"
#include "bench/RowTexts.h"

namespace zol::bench {
namespace {

using namespace std::chrono_literals;
using runs::PortRow;
using runs::RowState;
using runs::StationResult;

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
    PortRow row;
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
  PortRow failed;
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
  PortRow waiting;
  waiting.state = RowState::Waiting;
  waiting.waitText = "Waiting for the unit to restart";
  waiting.waitSeconds = 18;
  EXPECT_EQ(StateText(waiting), "Waiting for the unit to restart: 18 s");
  PortRow repeat;
  repeat.attempt = 4;
  repeat.text = "No answer from the logger (attempt 3): check the cable and that the logger is switched on";
  EXPECT_EQ(StateText(repeat), repeat.text);
  PortRow gone;
  gone.state = RowState::Unplugged;
  gone.running = true;
  gone.text = "Progress 40%";
  EXPECT_EQ(StateText(gone), "Unplugged: the run is ending");
  // Once ended, the sentence comes first and the run's own text after it.
  gone.running = false;
  gone.text = "cEX_KE_TIMEOUT";
  gone.advice = "The unit stopped answering while the image was being sent.";
  EXPECT_EQ(StateText(gone), "Unplugged during the run: The unit stopped answering while the image was being sent.");
}

// The state cell holds the first sentence of what happened; the details every word of it, the
// run's own text, the DFU tool's errors and the trace, each once.
TEST(BenchTexts, TheStateCellHasTheFirstSentenceAndTheDetailsAllOfIt) {
  PortRow row;
  row.port = "/dev/ttyUSB3";
  row.run = 7;
  row.state = RowState::Failed;
  row.elapsed = 42s;
  row.text = "Update of the unit not successful!";
  row.advice = "The unit was not programmed completely. Its firmware may be incomplete: keep the logger connected and "
               "update it again; if it fails again, the unit needs service.";
  row.toolErrors = {"Error: timeout", "Error: no answer"};
  row.trace = "/t/20261216-060321-136-p4711-r3-ttyUSB3.trace";
  EXPECT_EQ(FirstSentence(row.advice), "The unit was not programmed completely.");
  EXPECT_EQ(FirstSentence("No stop here"), "No stop here");
  EXPECT_EQ(FirstSentence("Version 1.04 here."), "Version 1.04 here.");
  EXPECT_EQ(StateText(row), "Failed: The unit was not programmed completely.");
  EXPECT_EQ(DetailsText(row), "/dev/ttyUSB3: Failed, run 7, 42 s\n" + row.advice +
                                  "\nThe run's text: Update of the unit not successful!\n"
                                  "DFU tool: Error: timeout\nDFU tool: Error: no answer\n"
                                  "Trace: /t/20261216-060321-136-p4711-r3-ttyUSB3.trace");
  // The logger went after its run: the row stays and says so.
  row.present = false;
  EXPECT_EQ(StateText(row), "Failed: The unit was not programmed completely. (logger unplugged)");
  EXPECT_EQ(DetailsText(row).substr(0, DetailsText(row).find('\n')),
            "/dev/ttyUSB3: Failed, run 7, 42 s, logger unplugged since");
  // Cancelled, and a run being cancelled on its own.
  PortRow cancelled;
  cancelled.state = RowState::Cancelled;
  cancelled.text = "Process cancelled!";
  cancelled.advice =
      "The run was cancelled before the unit was programmed. Nothing was written: update again when ready.";
  EXPECT_EQ(StateText(cancelled), "Cancelled: The run was cancelled before the unit was programmed.");
  PortRow ending;
  ending.state = RowState::Updating;
  ending.running = true;
  ending.cancelling = true;
  EXPECT_EQ(StateText(ending), "Cancelling");
}

// Only the runs that have reached the transfer may leave a unit half-programmed; the questions
// say so only for them.
TEST(BenchTexts, StopAndCancelQuestionsSayWhatMayBeLeftHalfProgrammed) {
  struct Case {
    std::size_t running;
    std::size_t programming;
    const char* question;
  };
  const Case cases[] = {
      {1, 0, "1 update is running. Stop it? Nothing has been written to its unit yet."},
      {1, 1, "1 update is running. Stop it? Its unit may be left half-programmed."},
      {2, 0, "2 updates are running. Stop them? Nothing has been written to their units yet."},
      {2, 2, "2 updates are running. Stop them? Their units may be left half-programmed."},
      {3, 1,
       "3 updates are running. Stop them? 1 of their units is being programmed and may be left half-programmed; "
       "nothing has been written to the others yet."},
      {4, 2,
       "4 updates are running. Stop them? 2 of their units are being programmed and may be left half-programmed; "
       "nothing has been written to the others yet."},
  };
  for (const auto& c : cases) EXPECT_EQ(StopQuestion(c.running, c.programming), c.question);
  PortRow row;
  row.port = "/dev/ttyUSB0";
  row.running = true;
  EXPECT_EQ(CancelQuestion(row), "");
  for (const auto stage : {runs::RunStage::Transfer, runs::RunStage::ReadBack}) {
    row.stage = stage;
    EXPECT_EQ(CancelQuestion(row), "Cancel the update on /dev/ttyUSB0? Its unit may be left half-programmed.");
  }
}

TEST(BenchColumns, EmptyColumnsTakeNoneTheRestGoesToOneAndCutColumnsGiveWayInTheirOrder) {
  // port (cut first), state (takes the rest, cut last), a fixed column, an empty one, a logger.
  const std::vector<ColumnNeed> needs{
      {true, 300, 100, 0}, {true, 400, 250, 3}, {true, 90, 90, 0}, {false, 120, 120, 0}, {true, 160, 110, 1}};
  struct Case {
    int available;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {1000, {300, 450, 90, 0, 160}}, // room for all: the state takes the rest
      {850, {200, 400, 90, 0, 160}},  // the port gives way first
      {700, {100, 400, 90, 0, 110}},  // then the logger
      {600, {100, 300, 90, 0, 110}},  // the sentence last
      {400, {100, 250, 90, 0, 110}},  // all at their least: the view scrolls
  };
  for (const auto& c : cases) EXPECT_EQ(FitColumns(needs, c.available, 1), c.widths) << c.available;
}

TEST(BenchResults, CopiedAndSavedWithDateUnitAndDuration) {
  StationResult r;
  r.date = "2026-12-16";
  r.time = "06:04:56";
  r.row.port = "COM3";
  r.row.serial = "D30A1B2C";
  r.row.logger = "26135 ZOL610WxD 2.00";
  r.row.unit = "26153 ZOL610W2D";
  r.row.before = "1.03";
  r.row.after = "1.04";
  r.result = "failed: Unit \"A\", then B";
  r.row.elapsed = 30149ms;
  r.row.advice = "Line one,\nline two\ttabbed";
  r.row.trace = "C:\\Users\\Jürgen\\traces\\a.trace";
  EXPECT_EQ(DurationSeconds(30149ms), "30.1");
  EXPECT_EQ(DurationSeconds(0ms), "0.0");
  EXPECT_EQ(DurationSeconds(59960ms), "60.0");
  EXPECT_EQ(ResultsTabText({r}),
            "Date\tTime\tPort\tSerial\tLogger\tUnit\tBefore\tAfter\tResult\tDuration (s)\tAdvice\tTrace\n"
            "2026-12-16\t06:04:56\tCOM3\tD30A1B2C\t26135 ZOL610WxD 2.00\t26153 ZOL610W2D\t1.03\t1.04\t"
            "failed: Unit \"A\", then B\t30.1\tLine one, line two tabbed\tC:\\Users\\Jürgen\\traces\\a.trace\n");
  // RFC 4180: CRLF after every record, fields with a comma, quote or line end quoted, quotes doubled.
  EXPECT_EQ(
      ResultsCsv({r}),
      "Date,Time,Port,Serial,Logger,Unit,Before,After,Result,Duration (s),Advice,Trace\r\n"
      "2026-12-16,06:04:56,COM3,D30A1B2C,26135 ZOL610WxD 2.00,26153 ZOL610W2D,1.03,1.04,"
      "\"failed: Unit \"\"A\"\", then B\",30.1,\"Line one,\nline two\ttabbed\",C:\\Users\\Jürgen\\traces\\a.trace\r\n");
  EXPECT_EQ(ResultsCsv({}), "Date,Time,Port,Serial,Logger,Unit,Before,After,Result,Duration (s),Advice,Trace\r\n");
}

// The options a request gives a child before its port.
std::vector<std::string> OptionsOf(const runs::RunRequest& request) {
  const auto argv = runs::RunCommandLine("", request);
  return {argv.begin() + 1, std::find(argv.begin(), argv.end(), "--port")};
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
  EXPECT_EQ(OptionsOf(RunOptions(true, *o.maxRepeats)), (std::vector<std::string>{"--yes", "--max-repeats", "3"}));
  EXPECT_FALSE(o.tracesDir.has_value()); // the window's default folder then
  const auto traced = ParseBenchOptions({"zol-ke-bench", "--traces", "/tmp/t", "--keep-traces", "--reprogram"});
  ASSERT_TRUE(std::holds_alternative<BenchOptions>(traced)) << std::get<std::string>(traced);
  EXPECT_EQ(std::get<BenchOptions>(traced).tracesDir, "/tmp/t");
  EXPECT_TRUE(std::get<BenchOptions>(traced).keepTraces);
  EXPECT_TRUE(std::get<BenchOptions>(traced).reprogram);
  const auto plain = ParseBenchOptions({"zol-ke-bench"});
  ASSERT_TRUE(std::holds_alternative<BenchOptions>(plain));
  EXPECT_FALSE(std::get<BenchOptions>(plain).maxRepeats.has_value()); // the window's setting then
  EXPECT_EQ(OptionsOf(RunOptions(false, 0)), (std::vector<std::string>{"--max-repeats", "0"}));

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"zol-ke-bench", "--max-repeats", "-1"}, {"zol-ke-bench", "--history"}, {"zol-ke-bench", "--watch"}})
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseBenchOptions(bad))) << bad[1];

  EXPECT_NE(HelpOrVersion({"zol-ke-bench", "--help"}).value_or("").find("--start"), std::string::npos);
  EXPECT_EQ(HelpOrVersion({"zol-ke-bench", "--version"}).value_or("").rfind("zol-ke-bench ", 0), 0u);
  EXPECT_FALSE(HelpOrVersion({"zol-ke-bench", "--", "--help"}));
}

} // namespace
} // namespace zol::bench
