// The run history: the record built from a run's notifications, and the history file: created for
// the user alone, appended to line by line by many writers at once, and left as it was when a disk
// is full; the line the engine writes for a child run that died without one.
#include "runs/RunHistory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/TextEscape.h"
#include "platform/UniqueFd.h"
#include "runs/Advice.h"
#include "runs/ChildHistory.h"
#include "runs/ChildLines.h"
#include "runs/ChildRuns.h"
#include "runs/RecordTexts.h"
#include "support/TestFolder.h"

namespace zol::runs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- the history record ----

struct Note {
  std::int32_t code;
  std::int32_t value;
};

json RecordAfter(const std::vector<Note>& notes, std::int32_t index, std::int32_t result, const std::string& text) {
  RunRecorder r("ttyA", "S");
  r.OnWorkerStart();
  for (const auto& n : notes) r.OnNotification(n.code, n.value, index);
  r.Finish(result, text, result, "E", "Advice.");
  return HistoryJson(r.Record());
}

const std::vector<Note> cIdentified = {{20, 26135}, {21, 0x0200}, {25, 26153}, {22, 18}, {23, 31},
                                       {20, 26153}, {21, 0x0103}, {23, 31},    {22, 18}, {27, 1}};

TEST(RunRecorder, SuccessfulUpdateFillsEveryField) {
  auto notes = cIdentified;
  notes.insert(notes.end(), {{26, 0}, {1, 5}, {100, 0}, {1, 99}, {20, 26153}, {21, 0x0104}});
  json j = RecordAfter(notes, 1, 0, "Update ok");
  // Who ran it where, with which release: whatever this machine says, but always the release.
  EXPECT_TRUE(j.at("operator").is_string() || j.at("operator").is_null());
  EXPECT_TRUE(j.at("host").is_string() || j.at("host").is_null());
  EXPECT_FALSE(j.at("updater_version").get<std::string>().empty());
  for (const char* key : {"operator", "host", "updater_version"}) j.erase(key);
  EXPECT_EQ(j, json::parse(R"({"schema":"zol-ke-update-history/1","port":"ttyA","start":"S","end":"E",
      "logger_class":26135,"logger_version":"2.00","unit_class":26153,"platform":18,"print":31,
      "firmware_version_before":"1.03","entry":{"index":1,"name":"WLAN ZOL610W2D","version":"1.04"},
      "version_read_back":"1.04","result_code":0,"result_text":"Update ok","exit_status":0,"advice":"Advice.",
      "trace":null,"trace_error":null,"stage":null,"unplugged":false,"tool_errors":[]})"));
}

TEST(RunRecorder, ValuesNotReachedAreNull) {
  struct Case {
    const char* name;
    std::vector<Note> notes;
    std::vector<std::string> nullFields;
    std::vector<std::string> setFields;
  };
  const std::vector<Case> cases = {
      {"nothing answered", {}, {"logger_class", "logger_version", "unit_class", "entry", "version_read_back"}, {}},
      {"logger refused",
       {{20, 26136}, {21, 0x0200}},
       {"unit_class", "platform", "print", "firmware_version_before"},
       {"logger_class", "logger_version"}},
      {"no entry fits", cIdentified, {"entry", "version_read_back"}, {"print", "firmware_version_before"}},
  };
  for (const auto& c : cases) {
    const json j = RecordAfter(c.notes, 1, 47, "x");
    for (const auto& f : c.nullFields) EXPECT_TRUE(j.at(f).is_null()) << c.name << ": " << f;
    for (const auto& f : c.setFields) EXPECT_FALSE(j.at(f).is_null()) << c.name << ": " << f;
    EXPECT_EQ(j["result_code"], 47);
  }
}

TEST(RunRecorder, RepeatStartsTheIdentificationAfresh) {
  RunRecorder r("p", "S");
  r.OnWorkerStart();
  for (const auto& n : std::vector<Note>{{20, 26135}, {21, 0x0200}, {25, 26153}}) r.OnNotification(n.code, n.value, -1);
  r.OnWorkerStart(); // the repeat
  r.OnNotification(20, 26145, -1);
  const json j = HistoryJson(r.Record());
  EXPECT_EQ(j["logger_class"], 26145);
  EXPECT_TRUE(j["unit_class"].is_null());
  EXPECT_EQ(j["start"], "S");
}

// A port's path is any bytes: the record keeps each one, in an escape that can be undone, where
// JSON would otherwise only have U+FFFD for it.
TEST(RunRecorder, TextsThatAreNoUtf8KeepEveryByte) {
  const std::string port = "/tmp/bench/logger\x9b\xff\\1";
  RunRecorder r(port, "S");
  r.OnWorkerStart();
  r.Finish(10, "Aborted because serial port \"" + port + "\" is not ready!", 10, "E");
  const json j = json::parse(HistoryJson(r.Record()).dump()); // strict: would throw on bytes that are no UTF-8
  EXPECT_EQ(j["port"], "/tmp/bench/logger\\x9b\\xff\\\\1");
  EXPECT_EQ(platform::UnescapeRecord(j["port"].get<std::string>()), port);
  EXPECT_EQ(platform::UnescapeRecord(j["result_text"].get<std::string>()), r.Record().resultText);
  // The record names what it escaped; a text that is UTF-8 stays as it is, backslashes too.
  EXPECT_EQ(j["escaped"], json::parse(R"(["port","result_text"])"));
  EXPECT_EQ(UnescapedRecord(j)["port"], port);
  RunRecorder plain("C:\\.\\COM3", "S");
  plain.SetTrace("C:\\traces\\a.trace");
  const json p = HistoryJson(plain.Record());
  EXPECT_EQ(p["port"], "C:\\.\\COM3");
  EXPECT_EQ(p["trace"], "C:\\traces\\a.trace");
  EXPECT_FALSE(p.contains("escaped"));
}

// ---- the history file ----

class HistoryFileTest : public ::testing::Test {
protected:
  test::TestFolder folder_{"zol-history"};
  const fs::path& dir_ = folder_.Path();
};

TEST_F(HistoryFileTest, CreatedUserOnlyAndAppendedLineByLine) {
  const auto file = (dir_ / "h.jsonl").string();
  const mode_t old = ::umask(0);
  ASSERT_EQ(PrepareHistoryFile(file).Reason(), "");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  // Many writers at once: every line arrives whole.
  constexpr int cThreads = 8;
  constexpr int cLines = 100;
  const std::string filler(3000, 'x');
  std::vector<std::thread> writers;
  for (int t = 0; t < cThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < cLines; ++i)
        EXPECT_EQ(AppendHistoryLine(file, json{{"t", t}, {"i", i}, {"f", filler}}.dump()).Reason(), "");
    });
  for (auto& w : writers) w.join();
  std::ifstream in(file);
  std::set<std::pair<int, int>> seen;
  for (std::string line; std::getline(in, line);) {
    const json j = json::parse(line);
    EXPECT_EQ(j["f"], filler);
    seen.insert({j["t"].get<int>(), j["i"].get<int>()});
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(cThreads * cLines));
}

TEST_F(HistoryFileTest, UnwritablePathIsAnError) {
  const auto missingDir = (dir_ / "missing" / "h.jsonl").string();
  EXPECT_FALSE(PrepareHistoryFile(missingDir).Ok());
  EXPECT_FALSE(AppendHistoryLine(missingDir, "{}").Ok());
  EXPECT_FALSE(AppendHistoryLine(dir_.string(), "{}").Ok()); // a folder
}

// ---- the history file on a full file system ----

// A tmpfs of a few pages of its own. Mounting needs root (CI runs as root); elsewhere the test is
// skipped and says why.
class FullDiskHistoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(dir_);
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      const std::string why = std::strerror(errno);
      GTEST_SKIP() << "cannot mount a small tmpfs for the full-disk case (" << why << "); needs root";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }

  // Takes every free page of the file system.
  void FillUp() {
    // Written straight to the descriptor until the file system refuses (ENOSPC).
    const platform::UniqueFd fill(::open((dir_ / "fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fill);
    const std::string page(4096, 'f');
    while (::write(fill.Get(), page.data(), page.size()) > 0) {
    }
  }
  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
    text << in.rdbuf();
    return text.str();
  }
  // One JSON line of exactly size bytes, the newline included.
  static std::string LineOfSize(std::size_t size) {
    const std::string empty = nlohmann::json{{"pad", ""}}.dump();
    return nlohmann::json{{"pad", std::string(size - 1 - empty.size(), 'p')}}.dump() + '\n';
  }

  test::TestFolder folder_{"zol-history-full"};
  const fs::path dir_ = folder_.Path() / "disk"; // the small file system's mount point
  bool mounted_ = false;
};

TEST_F(FullDiskHistoryTest, FailedAppendLeavesTheFileAsItWasAndTheNextRecordWhole) {
  struct Case {
    const char* name;
    std::size_t before; // size of the file before the append; the rest of its last page is free
  };
  // 96 bytes left in the last page: the record is written in part. A full page: nothing fits.
  for (const Case c : {Case{"short write", 4000}, Case{"no room at all", 4096}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / (std::string("h-") + std::to_string(c.before) + ".jsonl");
    const std::string old = LineOfSize(c.before);
    std::ofstream(file, std::ios::binary) << old;
    FillUp();

    const std::string record = nlohmann::json{{"record", std::string(600, 'r')}}.dump();
    const Status appended = AppendHistoryLine(file.string(), record);
    ASSERT_FALSE(appended.Ok());
    EXPECT_NE(appended.Reason().find(file.string()), std::string::npos) << appended.Reason();
    EXPECT_EQ(Contents(file), old);

    fs::remove(dir_ / "fill");
    ASSERT_EQ(AppendHistoryLine(file.string(), record).Reason(), "");
    EXPECT_EQ(Contents(file), old + record + '\n');
    fs::remove(file);
  }
}

// ---- the line of a child run that died ----

// A child that died during the transfer wrote no line of its own: the engine's line says how far it
// got, the entry it was programming, what that leaves the unit in, and who ran it where.
TEST(ChildHistory, ARunThatDiedMidTransferGetsItsAdviceAndWhoRanIt) {
  test::TestFolder folder{"zol-child-history"};
  const std::string file = (folder.Path() / "history.jsonl").string();
  Mailbox<ChildMessage> box;
  ChildRuns engine{[&box](ChildMessage m) { box.Push(std::move(m)); }};
  const std::string event = "echo '{\"schema\":\"zol-ke-update-events/1\",";
  const long long id =
      engine.Start("ttyA", {"/bin/sh", "-c",
                            event + "\"event\":\"start\",\"attempt\":1}'; " + event +
                                "\"event\":\"notification\",\"code\":26,\"value\":0,\"fact\":{\"kind\":\"entry\","
                                "\"index\":1,\"name\":\"WLAN ZOL610W2D\",\"version\":\"1.04\"}}'; " +
                                event + "\"event\":\"stage\",\"stage\":\"transfer\"}'; " + event +
                                "\"event\":\"progress\",\"code\":1,\"value\":12,\"percent\":12}'; kill -KILL $$"});
  while (engine.Take(box.Pop()).kind != ChildRuns::Update::Kind::Ended) {
  }
  const ChildRunState& run = *engine.Find(id);
  ASSERT_TRUE(NeedsOwnersLine(run));
  const Outcome outcome = ClassifyEnd({.stage = run.stage});
  ASSERT_EQ(AppendOwnersLine(file, run, outcome, {{"run", id}}).Reason(), "");
  std::ifstream in(file);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  const json j = json::parse(line);
  EXPECT_TRUE(j["result_code"].is_null());
  EXPECT_EQ(j["exit_status"], 1); // a run without a result, never the signal's 128 + 9
  EXPECT_EQ(j["stage"], "transfer");
  EXPECT_EQ(j["run"], id);
  EXPECT_EQ(j["entry"], json::parse(R"({"index":1,"name":"WLAN ZOL610W2D","version":"1.04"})"));
  EXPECT_EQ(j["advice"], AdviceFor(std::nullopt, RunStage::Transfer));
  EXPECT_NE(j["advice"].get<std::string>().find("may be incomplete"), std::string::npos);
  EXPECT_FALSE(j["updater_version"].get<std::string>().empty());
  EXPECT_TRUE(j.contains("operator") && j.contains("host"));
}

// The engine's own line and the owner's additions keep the bytes of a path that is no UTF-8 too.
TEST(ChildHistory, TheEnginesLineAndTheAdditionsKeepEveryByte) {
  test::TestFolder folder{"zol-child-history"};
  const std::string file = (folder.Path() / "history.jsonl").string();
  Mailbox<ChildMessage> box;
  ChildRuns engine{[&box](ChildMessage m) { box.Push(std::move(m)); }};
  const long long id = engine.Start("tty\xff", {"/bin/sh", "-c", "exit 3"});
  while (engine.Take(box.Pop()).kind != ChildRuns::Update::Kind::Ended) {
  }
  ASSERT_EQ(AppendOwnersLine(file, *engine.Find(id), ClassifyEnd({}), {{"trace", "/t/tty\xff.trace"}}).Reason(), "");
  std::ifstream in(file);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  const json j = json::parse(line);
  EXPECT_EQ(j["port"], "tty\\xff");
  EXPECT_EQ(j["trace"], "/t/tty\\xff.trace");
}

} // namespace
} // namespace zol::runs
