// The command line's event stream and history against the simulated logger: every line of
// standard output is one JSON event, in the order of the worker's notifications, carrying the same
// texts as the report on standard error; every run appends one complete history record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/ChildProcess.h"
#include "e2e/EventShape.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each test runs the command line against a simulated logger and judges the whole output once the
// process has ended. Events parses standard output; Shape reduces it to a sequence of steps that
// is compared with a fixed list, and TextsOfEvents to the texts that must equal what ReportTexts
// takes from standard error. The history file lies in the fixture's own folder, so several runs
// within one test append to the same file and their records are checked together at the end.
class JsonE2e : public ::testing::Test {
protected:
  ChildProcess Cli(const std::string& port, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{ZOL_CLI_PATH, "--port", port, "--json", "--history", history_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return ChildProcess(std::move(argv), {"XDG_CONFIG_HOME=" + folder_.ConfigHome(), "ZOL_TEST_FAST_WAITS=1"});
  }

  // A missing file gives an empty list, which the callers' size checks catch; a line that is not
  // valid JSON throws and so fails the test.
  std::vector<json> HistoryLines() const {
    std::vector<json> out;
    std::ifstream in(history_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  TestFolder folder_{"zol-json"};
  // Must stay declared after folder_, because members are initialised in declaration order and
  // this path is built from it.
  std::string history_ = (folder_.Path() / "history.jsonl").string();
};

// Parses every line of standard output; all must be events of the schema.
std::vector<json> Events(const ChildProcess& cli) {
  std::vector<json> events;
  for (const auto& line : cli.Lines()) {
    // With exceptions switched off a bad line becomes a discarded value, which is no object: it is
    // reported and skipped, and the remaining lines are still checked.
    const json e = json::parse(line, nullptr, false);
    EXPECT_TRUE(e.is_object()) << "not JSON: " << line;
    if (!e.is_object()) continue;
    EXPECT_EQ(e.value("schema", ""), "zol-ke-update-events/1") << line;
    events.push_back(e);
  }
  return events;
}

// The report texts on standard error (stamps removed).
std::vector<std::string> ReportTexts(const ChildProcess& cli) {
  // The whole line has to match, so lines without a stamp are dropped: "01-02-03 -> complete"
  // gives "complete".
  static const std::regex stamped(R"(\d\d-\d\d-\d\d -> (.*))");
  std::vector<std::string> texts;
  std::istringstream in(cli.Stderr());
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, stamped)) texts.push_back(m[1]);
  }
  return texts;
}

// The texts the events carry, with or without those of progress (the report writes only some of
// those; the stream keeps each).
std::vector<std::string> TextsOfEvents(const std::vector<json>& events, bool progress) {
  std::vector<std::string> texts;
  for (const auto& e : events) {
    if (!e.contains("text") || !e["text"].is_string() || e["event"] == "wait") continue; // a wait is no report line
    if (progress || e["event"] != "progress") texts.push_back(e["text"]);
  }
  return texts;
}

std::vector<std::string> WithoutProgress(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts)
    if (!t.starts_with("Progress ")) out.push_back(t);
  return out;
}

TEST_F(JsonE2e, WlanUpdateStreamFollowsTheNotificationsAndMatchesTheReport) {
  SimProcess sim({"--unit", "wlan", "--no-pace"});
  auto cli = Cli(sim.Port());
  ASSERT_EQ(cli.Wait(300s), 0) << cli.Dump();
  const auto events = Events(cli);
  ASSERT_FALSE(events.empty());

  EXPECT_EQ(EventShape(events), WlanUpdateShape()) << cli.Dump();

  // Each event's text is the report line the run showed, in the same order.
  // The report's progress lines are some of the stream's, in order.
  const auto report = ReportTexts(cli);
  EXPECT_EQ(TextsOfEvents(events, false), WithoutProgress(report));
  const auto all = TextsOfEvents(events, true);
  auto from = all.begin();
  for (const auto& t : report) {
    if (!t.starts_with("Progress ")) continue;
    from = std::find(from, all.end(), t);
    ASSERT_NE(from, all.end()) << t;
  }
  const json& start = events.front();
  EXPECT_EQ(start["port"], sim.Port());
  EXPECT_EQ(start["command"], "update");
  EXPECT_EQ(start["text"], "Start at serial port \"" + sim.Port() + "\"");
  const json& result = events.back();
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["exit_status"], 0);
  EXPECT_EQ(result["text"], "Update WLAN ZOL610W2D V1.04 succesfully completed.");
  int lastPercent = 0;
  for (const auto& e : events) {
    if (e["event"] != "progress") continue;
    EXPECT_GT(e["percent"].get<int>(), lastPercent);
    lastPercent = e["percent"];
  }
  EXPECT_EQ(lastPercent, 99);

  const auto history = HistoryLines();
  ASSERT_EQ(history.size(), 1u);
  const json& h = history.front();
  EXPECT_EQ(h["port"], sim.Port());
  EXPECT_EQ(h["logger_class"], 26135);
  EXPECT_EQ(h["logger_version"], "2.00");
  EXPECT_EQ(h["unit_class"], 26153);
  EXPECT_EQ(h["platform"], 18);
  EXPECT_EQ(h["print"], 31);
  EXPECT_EQ(h["firmware_version_before"], "1.03");
  EXPECT_EQ(h["entry"], json::parse(R"({"index":1,"name":"WLAN ZOL610W2D","version":"1.04"})"));
  EXPECT_EQ(h["version_read_back"], "1.04");
  EXPECT_EQ(h["result_code"], 0);
  EXPECT_EQ(h["result_text"], result["text"]);
  EXPECT_LT(h["start"].get<std::string>(), h["end"].get<std::string>());
  struct stat st {};
  ASSERT_EQ(::stat(history_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(JsonE2e, FailedRunsAppendTheirOwnRecordsWithNullsWhereNotReached) {
  {
    SimProcess noUpdate({"--no-pace", "--update-class", "26152"});
    auto cli = Cli(noUpdate.Port());
    ASSERT_EQ(cli.Wait(120s), 47) << cli.Dump();
    const auto events = Events(cli);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(EventShape(events),
              (std::vector<std::string>{"start", "wait:start", "20", "21", "25", "22", "23", "result"}));
    EXPECT_EQ(events.back()["error_code"], 47);
    EXPECT_EQ(events.back()["text"], "There is no update available or the logger has another update ID!");
  }
  {
    SimProcess silent({"--no-pace", "--silent"});
    auto cli = Cli(silent.Port());
    ASSERT_TRUE(
        cli.WaitForLine([](const std::string& l) { return l.find(R"("event":"repeat")") != std::string::npos; }, 120s))
        << cli.Dump();
    ASSERT_TRUE(
        cli.WaitForLine([](const std::string& l) { return l.find(R"("attempt":2)") != std::string::npos; }, 60s));
    cli.Signal(SIGINT);
    ASSERT_EQ(cli.Wait(120s), 20) << cli.Dump();
    const auto events = Events(cli);
    EXPECT_EQ(events.back()["text"], "Process cancelled!");
    EXPECT_EQ(events[2]["text"], "Repeat update because communication error!");
  }
  const auto history = HistoryLines();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["result_code"], 47);
  EXPECT_EQ(history[0]["print"], 31);
  EXPECT_EQ(history[0]["unit_class"], 26152);
  EXPECT_TRUE(history[0]["entry"].is_null());
  EXPECT_TRUE(history[0]["firmware_version_before"].is_null());
  EXPECT_TRUE(history[0]["version_read_back"].is_null());
  EXPECT_EQ(history[1]["result_code"], 20);
  EXPECT_EQ(history[1]["result_text"], "Process cancelled!");
  EXPECT_TRUE(history[1]["logger_class"].is_null());
  for (const auto& h : history)
    for (const char* key : {"port", "start", "end", "result_text", "exit_status"})
      EXPECT_FALSE(h[key].is_null()) << key;
}

// A port's path is any bytes. Shown, those that are no UTF-8 (a lone C1 control 0x9b among them,
// which a terminal may take for an escape sequence) are escaped; the event stream and the history
// keep every one of them, escaped, where JSON would only have U+FFFD.
TEST_F(JsonE2e, APortPathThatIsNoUtf8IsShownEscapedAndKeptByteForByte) {
  const std::string port = (folder_.Path() / "logger\x9b\xff").string();
  const std::string kept = (folder_.Path() / "logger\\x9b\\xff").string(); // shown and in the records
  SimProcess logger({"--no-pace", "--logger-class", "26136", "--link", port});
  ChildProcess plain({ZOL_CLI_PATH, "--port", port, "--history", history_},
                     {"XDG_CONFIG_HOME=" + folder_.ConfigHome(), "ZOL_TEST_FAST_WAITS=1"});
  ASSERT_EQ(plain.Wait(120s), 40) << plain.Dump();
  ASSERT_FALSE(plain.Lines().empty());
  EXPECT_TRUE(plain.Lines().front().ends_with(" -> Start at serial port \"" + kept + "\"")) << plain.Dump();
  auto streamed = Cli(port);
  ASSERT_EQ(streamed.Wait(120s), 40) << streamed.Dump();
  for (const std::string& output : {plain.Dump(), streamed.Dump()}) {
    EXPECT_EQ(output.find('\x9b'), std::string::npos) << output;
    EXPECT_EQ(output.find('\xff'), std::string::npos) << output;
  }
  const auto events = Events(streamed);
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e["port"], kept);
  EXPECT_EQ(events.front()["text"], "Start at serial port \"" + kept + "\"");
  const auto history = HistoryLines();
  ASSERT_EQ(history.size(), 2u);
  for (const auto& h : history) EXPECT_EQ(h["port"], kept);
}

} // namespace
} // namespace zol::test
