// The parts of the station: which port gets a run when, the children's command lines, how runs
// count, and the port watch on real files (links to a character device, and what is no port).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "cli/Station.h"
#include "cli/StationPorts.h"
#include "cli/StationTable.h"
#include "comm/PortWatch.h"

namespace zol::cli {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

TEST(StationPorts, OneRunPerAppearance) {
  struct Step {
    const char* what;
    std::vector<TPresentPort> present; // ignored when ended is set
    const char* ended;                 // a run that ended
    Paths start;
    Paths removed;
    bool startAgain = false; // RunEnded's answer
  };
  const TPresentPort a{"/b/a", "1"}, b{"/b/b", "2"}, a2{"/b/a", "3"};
  const std::vector<Step> steps = {
      {"a and b appear", {a, b}, nullptr, {"/b/a", "/b/b"}, {}},
      {"nothing new", {a, b}, nullptr, {}, {}},
      {"a's run ends", {}, "/b/a", {}, {}},
      {"a left on the bench", {a, b}, nullptr, {}, {}},
      {"a unplugged", {b}, nullptr, {}, {"/b/a"}},
      {"a plugged in again", {a, b}, nullptr, {"/b/a"}, {}},
      {"a's second run ends", {}, "/b/a", {}, {}},
      {"a replaced between two looks", {a2, b}, nullptr, {"/b/a"}, {"/b/a"}},
      {"b unplugged during its run", {a2}, nullptr, {}, {"/b/b"}},
      {"b back during the same run", {a2, b}, nullptr, {}, {}},
      {"b's run ends: the new b's starts", {}, "/b/b", {}, {}, true},
      {"a replaced during its run", {a, b}, nullptr, {}, {"/b/a"}},
      {"a's run ends: the new a's starts", {}, "/b/a", {}, {}, true},
      {"both unplugged", {}, nullptr, {}, {"/b/a", "/b/b"}},
      {"a's run ends: a is gone", {}, "/b/a", {}, {}},
  };
  StationPorts ports;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.ended) {
      EXPECT_EQ(ports.RunEnded(s.ended), s.startAgain);
      continue;
    }
    const auto changes = ports.Update(s.present);
    EXPECT_EQ(changes.start, s.start);
    EXPECT_EQ(changes.removed, s.removed);
  }
  // Only b's run is left; once it ends nothing is kept.
  EXPECT_EQ(ports.Ports(), Paths{"/b/b"});
  EXPECT_FALSE(ports.RunEnded("/b/b"));
  EXPECT_TRUE(ports.Ports().empty());
}

TEST(StationChildArgs, OnePortItsOwnHistoryFileAndNoWatch) {
  EXPECT_EQ(StationChildArgs({"cli", "--watch", "--port", "/b/*", "--history", "h.jsonl", "--yes", "mf:+"}, "/self",
                             "/b/l1", "/tmp/run-1.jsonl"),
            (Paths{"/self", "--yes", "mf:+", "--port", "/b/l1", "--json", "--history", "/tmp/run-1.jsonl"}));
  // After "--" everything is a plain argument and stays as it is.
  EXPECT_EQ(StationChildArgs({"cli", "--json", "--history=h", "--port=/b/*", "--watch", "--", "--watch"}, "/self",
                             "/b/l2", ""),
            (Paths{"/self", "--json", "--port", "/b/l2", "--", "--watch"}));
}

TEST(StationTable, HowRunsCountAndTheirResultLine) {
  struct Case {
    int status;
    bool inventory;
    RunClass expected;
  };
  for (const auto& c : std::vector<Case>{{0, false, RunClass::Succeeded},
                                         {70, true, RunClass::Succeeded},
                                         {70, false, RunClass::Failed},
                                         {20, false, RunClass::Cancelled},
                                         {20, true, RunClass::Cancelled},
                                         {47, false, RunClass::Failed},
                                         {1, true, RunClass::Failed}})
    EXPECT_EQ(ClassifyRun(c.status, c.inventory), c.expected) << c.status << " " << c.inventory;

  StationRow row;
  row.port = "/dev/ttyUSB0";
  row.run = 7;
  row.logger = "26135 ZOL610WxD 2.00";
  row.usb = "0403:6015 FT12AB";
  row.running = false;
  row.exitStatus = 47;
  row.text = "There is no update available or the logger has another update ID!";
  row.duration = std::chrono::milliseconds(12345);
  EXPECT_EQ(ResultLine(row), "/dev/ttyUSB0  run 7  failed (47)  logger 26135 ZOL610WxD 2.00  USB 0403:6015 FT12AB  "
                             "There is no update available or the logger has another update ID!  12.3 s");
  const auto table = TableLines("Station", {1, 1, 0, 0}, {row}, 60);
  ASSERT_EQ(table.size(), 3u);
  for (const auto& line : table) EXPECT_LE(line.size(), 60u) << line;
  EXPECT_EQ(SummaryText({2, 1, 1, 0}), "4 runs: 2 succeeded, 1 failed, 1 cancelled.");
}

class PortWatchFiles : public ::testing::Test {
protected:
  PortWatchFiles() {
    dir_ = fs::temp_directory_path() / ("zol-portwatch-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  ~PortWatchFiles() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(PortWatchFiles, APatternMatchesDeviceNodesAndLinksToThemOnly) {
  // Links to a character device, a file, a dangling link, a folder.
  for (const char* name : {"logger10", "logger2", "other"}) fs::create_symlink("/dev/null", Path(name));
  std::ofstream(Path("logger3")) << "a file";
  fs::create_symlink(Path("gone"), Path("logger4"));
  fs::create_directory(Path("logger5"));
  EXPECT_EQ(ListPatternPorts(Path("logger*")), (Paths{Path("logger2"), Path("logger10")}));
  EXPECT_EQ(ListPatternPorts(Path("logger[0-9]")), Paths{Path("logger2")});
  EXPECT_EQ(ListPatternPorts("/dev/null"), Paths{"/dev/null"});
  EXPECT_TRUE(ListPatternPorts(Path("nothing*")).empty());
}

TEST_F(PortWatchFiles, ReportsEachChangeIncludingALinkMadeAnewAndStops) {
  std::mutex mutex;
  Paths listed;
  TPortWatch watch({[&] {
                      std::lock_guard lock(mutex);
                      return listed;
                    },
                    std::chrono::milliseconds(10), false});
  EXPECT_FALSE(watch.UsesDeviceEvents());
  ASSERT_EQ(watch.Next(), std::vector<TPresentPort>{}); // the first look returns at once

  fs::create_symlink("/dev/null", Path("logger1"));
  {
    std::lock_guard lock(mutex);
    listed = {Path("logger1")};
  }
  const auto first = watch.Next();
  ASSERT_TRUE(first && first->size() == 1u);
  EXPECT_EQ(first->front().path, Path("logger1"));

  // The same path to the same device, as a link made anew: another logger.
  const auto before = PortToken(Path("logger1"));
  fs::create_symlink("/dev/null", Path("next"));
  fs::rename(Path("next"), Path("logger1"));
  EXPECT_NE(PortToken(Path("logger1")), before);
  const auto second = watch.Next();
  ASSERT_TRUE(second && second->size() == 1u);
  EXPECT_NE(second->front().token, first->front().token);

  std::thread stopper([&] { watch.Stop(); });
  EXPECT_EQ(watch.Next(), std::nullopt);
  stopper.join();
  EXPECT_EQ(watch.Next(), std::nullopt);
}

} // namespace
} // namespace zol::cli
