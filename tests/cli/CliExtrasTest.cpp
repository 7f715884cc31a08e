// The parts behind --json, --history and several ports: the event objects, the history record
// built from a run's notifications, atomic appends to the history file, the child command lines,
// the batch summary and its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/Batch.h"
#include "cli/CliRun.h"
#include "cli/EventStream.h"
#include "runs/IsoTime.h"
#include "runs/RunHistory.h"
#include "comm/Notifications.h"

namespace zol::cli {
using namespace zol::runs;
namespace {

using nlohmann::json;

// Follows a run's notifications into their two JSON forms and on to disk. NotificationEvent,
// ResultEvent and StartEvent build single objects that EventWriter prints one per line, while
// RunRecorder gathers code and value pairs over a whole run for HistoryJson. The file tests then
// append such lines from several threads. Times are passed in as fixed strings, so whole objects
// can be compared. The remaining tests cover the batch helpers and the command line that leads to
// them.
TEST(EventStream, EventKindsAndFields) {
  const std::string t = "2026-01-02T03:04:05.006+00:00";
  const json progress = NotificationEvent("p", cNT_PROGRESS, 42, "Progress 42%", t);
  // The whole object is compared, so an extra or missing field fails as well. For progress the 42
  // appears twice, as value and as percent.
  EXPECT_EQ(progress, json::parse(R"({"schema":"zol-ke-update-events/1","event":"progress","time":")" + t +
                                  R"(","port":"p","code":1,"name":"progress","value":42,"percent":42,
                                  "text":"Progress 42%"})"));
  // A repeat gets an event kind of its own, while a text notification below shares the kind
  // "notification" and is told apart by its name.
  EXPECT_EQ(NotificationEvent("p", cNT_REPEAT, 0, "r", t)["event"], "repeat");
  const json text = NotificationEvent("p", cNT_TEXT, 0, std::nullopt, t); // an empty slot shows nothing
  EXPECT_EQ(text["event"], "notification");
  EXPECT_EQ(text["name"], "text");
  EXPECT_TRUE(text["text"].is_null());

  const json ok = ResultEvent("p", cNT_DONE, 0, "done", 0, t);
  EXPECT_EQ(ok["success"], true);
  // Success gives null here rather than 0; the exit status has its own field.
  EXPECT_TRUE(ok["error_code"].is_null());
  const json failed = ResultEvent("p", cNT_ERROR, 47, "no", 47, t);
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(failed["error_code"], 47);
  EXPECT_EQ(failed["exit_status"], 47);

  const json start = StartEvent({"p", "update", 0, 2, "Start"}, t);
  EXPECT_EQ(start["event"], "start");
  EXPECT_EQ(start["attempt"], 2);
  for (const json& e : {progress, text, ok, start}) EXPECT_EQ(e["schema"], cEventSchema);
}

TEST(EventStream, WriterPutsOneObjectPerLineEvenForBadUtf8) {
  std::ostringstream out;
  EventWriter writer(out);
  // The bytes ff and fe can't occur in valid UTF-8, and the JSON library's default dump throws on
  // them, so the writer has to handle them itself. The line break inside the text must come out
  // escaped, or one object would spread over two lines.
  writer.Write(NotificationEvent("p", cNT_TEXT, 0, std::string("dump \xff\xfe\nend"), "t"));
  writer.Write(NotificationEvent("p", cNT_CLASS, 1, "c", "t"));
  const std::string s = out.str();
  // One line end per object; a raw break from the first text would make it three.
  ASSERT_EQ(std::count(s.begin(), s.end(), '\n'), 2);
  const json first = json::parse(s.substr(0, s.find('\n')));
  // Only the readable start is fixed; what stands in for the bad bytes is left open.
  EXPECT_EQ(first["text"].get<std::string>().substr(0, 5), "dump ");
}

TEST(IsoTime, LocalTimeWithZone) {
  // The whole string has to match: three digits of milliseconds and a numeric offset such as
  // +01:00. A plain Z for UTC would not pass.
  EXPECT_TRUE(std::regex_match(IsoLocalTimeNow(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
      << IsoLocalTimeNow();
}

// ---- the history record ----

struct Note {
  std::int32_t code;
  // Its meaning depends on the code. With code 21 it is a version with the major number in the
  // high byte: 0x0103 is recorded as 1.03.
  std::int32_t value;
};

// Plays a run with a single attempt: start, notifications, finish. The result serves as both
// result code and exit status, and the fixed S and E stand for the start and end times.
json RecordAfter(const std::vector<Note>& notes, std::int32_t index, std::int32_t result, const std::string& text) {
  RunRecorder r("ttyA", "S");
  r.OnWorkerStart();
  for (const auto& n : notes) r.OnNotification(n.code, n.value, index);
  r.Finish(result, text, result, "E");
  return HistoryJson(r.Record());
}

// Codes 20 and 21 come twice, so their order carries meaning. The first pair gives logger class
// 26135 and version 2.00; the second, after code 25, gives the firmware version before the update,
// 1.03.
const std::vector<Note> cIdentified = {{20, 26135}, {21, 0x0200}, {25, 26153}, {22, 18},     {23, 31},
                                       {20, 26153}, {21, 0x0103}, {23, 31},    {22, 18},     {27, 1}};

TEST(RunRecorder, SuccessfulUpdateFillsEveryField) {
  auto notes = cIdentified;
  // Code 21 arrives a third time after the transfer, and its 0x0104 becomes version_read_back 1.04
  // without overwriting the 1.03 from before.
  notes.insert(notes.end(), {{26, 0}, {1, 5}, {100, 0}, {1, 99}, {20, 26153}, {21, 0x0104}});
  const json j = RecordAfter(notes, 1, 0, "Update ok");
  EXPECT_EQ(j, json::parse(R"({"schema":"zol-ke-update-history/1","port":"ttyA","start":"S","end":"E",
      "logger_class":26135,"logger_version":"2.00","unit_class":26153,"platform":18,"print":31,
      "firmware_version_before":"1.03","entry":{"index":1,"name":"WLAN ZOL610W2D","version":"1.04"},
      "version_read_back":"1.04","result_code":0,"result_text":"Update ok","exit_status":0})"));
}

TEST(RunRecorder, ValuesNotReachedAreNull) {
  struct Case {
    const char* name;
    std::vector<Note> notes;
    std::vector<std::string> nullFields;
    std::vector<std::string> setFields;
  };
  // The cases stop at successive points of a run. In the last one the index 1 is passed along, yet
  // entry stays null: an index alone does not count as a chosen entry. Nor is the firmware version
  // from the identification taken for one read back.
  const std::vector<Case> cases = {
      {"nothing answered", {}, {"logger_class", "logger_version", "unit_class", "entry", "version_read_back"}, {}},
      {"logger refused", {{20, 26136}, {21, 0x0200}}, {"unit_class", "platform", "print", "firmware_version_before"},
       {"logger_class", "logger_version"}},
      {"no entry fits", cIdentified, {"entry", "version_read_back"}, {"print", "firmware_version_before"}},
  };
  for (const auto& c : cases) {
    const json j = RecordAfter(c.notes, 1, 47, "x");
    // The access with at() throws for a missing key, so an unreached value has to be present as
    // null and not left out.
    for (const auto& f : c.nullFields) EXPECT_TRUE(j.at(f).is_null()) << c.name << ": " << f;
    for (const auto& f : c.setFields) EXPECT_FALSE(j.at(f).is_null()) << c.name << ": " << f;
    EXPECT_EQ(j["result_code"], 47);
  }
}

TEST(RunRecorder, RepeatStartsTheIdentificationAfresh) {
  RunRecorder r("p", "S");
  r.OnWorkerStart();
  for (const auto& n : std::vector<Note>{{20, 26135}, {21, 0x0200}, {25, 26153}}) r.OnNotification(n.code, n.value, -1);
  // A second start drops what the first attempt identified, so a record can't mix two devices: the
  // class becomes 26145 and the unit class from code 25 is null again. The start time belongs to
  // the whole run and stays S.
  r.OnWorkerStart(); // the repeat
  r.OnNotification(20, 26145, -1);
  // The record can be read before Finish is called.
  const json j = HistoryJson(r.Record());
  EXPECT_EQ(j["logger_class"], 26145);
  EXPECT_TRUE(j["unit_class"].is_null());
  EXPECT_EQ(j["start"], "S");
}

// ---- the history file ----

class HistoryFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("zol-history-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(HistoryFileTest, CreatedUserOnlyAndAppendedLineByLine) {
  const auto file = (dir_ / "h.jsonl").string();
  // With an empty mask the system removes no permission bits, so the 0600 checked below must come
  // from PrepareHistoryFile itself. The mask applies to the whole process and is put back before
  // the threads start.
  const mode_t old = ::umask(0);
  ASSERT_EQ(PrepareHistoryFile(file), std::nullopt);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask 0777 cuts off the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  // Many writers at once: every line arrives whole.
  constexpr int cThreads = 8;
  constexpr int cLines = 100;
  // Long lines make mixed-up writes likely to show: a torn line fails to parse or has a wrong
  // filler.
  const std::string filler(3000, 'x');
  std::vector<std::thread> writers;
  // The counter is captured by value because the loop changes it while the threads run. The rest
  // is captured by reference and lives until the joins.
  for (int t = 0; t < cThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < cLines; ++i)
        EXPECT_EQ(AppendHistoryLine(file, json{{"t", t}, {"i", i}, {"f", filler}}.dump()), std::nullopt);
    });
  for (auto& w : writers) w.join();
  std::ifstream in(file);
  std::set<std::pair<int, int>> seen;
  for (std::string line; std::getline(in, line);) {
    const json j = json::parse(line);
    EXPECT_EQ(j["f"], filler);
    seen.insert({j["t"].get<int>(), j["i"].get<int>()});
  }
  // Each pair of thread and line number is distinct, so the set reaches 8 * 100 = 800 only if no
  // line was lost.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(cThreads * cLines));
}

TEST_F(HistoryFileTest, UnwritablePathIsAnError) {
  // Neither function creates missing parent folders. This error doesn't depend on permissions, so
  // it also occurs when the tests run as root.
  const auto missingDir = (dir_ / "missing" / "h.jsonl").string();
  EXPECT_NE(PrepareHistoryFile(missingDir), std::nullopt);
  EXPECT_NE(AppendHistoryLine(missingDir, "{}"), std::nullopt);
  EXPECT_NE(AppendHistoryLine(dir_.string(), "{}"), std::nullopt); // a folder
}

// ---- several ports ----

TEST(Batch, ChildArgsKeepEverythingButTheOtherPorts) {
  // Both spellings of the option are dropped, "--port a" with its value and "--port=b" alike, and
  // the child's own port is added near the end. The program name gives way to /self.
  const std::vector<std::string> args = {"cli",     "--port", "a", "mf:+",      "--port=b", "--history",
                                         "h.jsonl", "--port", "c", "--read-info-only"};
  EXPECT_EQ(ChildArgs(args, "/self", "b"),
            (std::vector<std::string>{"/self", "mf:+", "--history", "h.jsonl", "--read-info-only", "--port", "b",
                                      "--json"}));
  EXPECT_EQ(ChildArgs({"cli", "--json", "--port", "a", "--port", "b"}, "/self", "a"),
            (std::vector<std::string>{"/self", "--json", "--port", "a"}));
}

TEST(Batch, ExitStatusIsTheFirstFailingPortInOrder) {
  using O = std::vector<PortOutcome>;
  EXPECT_EQ(BatchExitStatus(O{{"a", 0, "", {}}, {"b", 0, "", {}}}), 0);
  EXPECT_EQ(BatchExitStatus(O{{"a", 0, "", {}}, {"b", 47, "", {}}, {"c", 20, "", {}}}), 47);
  // The 300 still counts as the first failure, so the result is 1 and not the 20 of port b.
  EXPECT_EQ(BatchExitStatus(O{{"a", 300, "", {}}, {"b", 20, "", {}}}), 1);
}

TEST(Batch, SummaryTableAlignsItsColumns) {
  const std::string table = SummaryTable({{"/dev/ttyUSB0", 0, "Update done.", std::chrono::milliseconds(12345)},
                                          {"p1", 20, "Process cancelled!", std::chrono::milliseconds(800)}});
  // Durations are shown in seconds with one decimal: 12345 ms gives 12.3 s and 800 ms gives 0.8 s.
  EXPECT_EQ(table, "Port          Result       Text                Duration\n"
                   "/dev/ttyUSB0  ok           Update done.        12.3 s\n"
                   "p1            failed (20)  Process cancelled!  0.8 s\n");
}

TEST(CliOptions, SeveralPortsJsonAndHistory) {
  std::ostringstream out;
  std::ostringstream err;
  CliOptions o;
  ASSERT_EQ(ParseCliOptions({"cli", "--port", "a", "cc:-", "--port", "b", "--json", "--history", "h"}, o, out, err),
            std::nullopt)
      << err.str();
  EXPECT_EQ(o.ports, (std::vector<std::string>{"a", "b"}));
  // With several ports, the single port field holds the first one.
  EXPECT_EQ(o.port, "a");
  // A plain argument may stand between options; it is collected without ending the option parsing.
  EXPECT_EQ(o.positional, (std::vector<std::string>{"cc:-"}));
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.historyFile, "h");
}

TEST(CliOptions, SamePortTwiceOrAnUnwritableHistoryStartsNothing) {
  // The repeated port is not next to its twin, so comparing neighbours alone would miss it. The
  // second case fails on the history file's missing folder.
  const std::vector<std::vector<std::string>> cases = {
      {"cli", "--port", "/nonexistent/a", "--port", "/nonexistent/b", "--port", "/nonexistent/a"},
      {"cli", "--port", "/nonexistent/a", "--history", "/nonexistent/dir/h.jsonl"},
  };
  for (const auto& args : cases) {
    std::ostringstream out;
    std::ostringstream err;
    // Both mistakes end with the usage status, and the reason goes to the error stream.
    EXPECT_EQ(RunCli(args, out, err), cExitUsage) << args.back();
    EXPECT_EQ(out.str(), "") << args.back(); // no run was started
    EXPECT_FALSE(err.str().empty());
  }
}

} // namespace
} // namespace zol::cli
