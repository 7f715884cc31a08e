// The port watch on real files: a pattern matches links to a character device and nothing else,
// a relative pattern's matches come as the absolute paths that a run opens, and a watch reports
// each change, a link made anew included, until it is stopped.
#include "comm/PortWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestFolder.h"

namespace zol {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

class PortWatchFiles : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }
  test::TestFolder folder_{"zol-portwatch"};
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

// A run takes a name without a leading '/' below /dev: a match is passed on by its absolute path,
// as the working folder and the pattern name it, the link itself (not what it leads to).
TEST_F(PortWatchFiles, ARelativePatternGivesTheAbsolutePathsOfItsMatches) {
  fs::create_directories(Path("bench/sub"));
  fs::create_symlink("/dev/null", Path("bench/logger1"));
  fs::create_symlink(Path("bench/sub"), Path("via")); // via/.. is bench, not the folder
  const fs::path before = fs::current_path();
  fs::current_path(folder_.Path());
  const std::string here = fs::current_path().string();
  const struct {
    std::string pattern;
    Paths ports;
  } cases[] = {
      {"bench/logger*", {here + "/bench/logger1"}},
      {"./bench//logger?", {here + "/bench/logger1"}},
      {"bench/sub/../logger1", {here + "/bench/logger1"}},
      {"via/../logger1", {here + "/via/../logger1"}}, // "x/.." is kept where it is no folder up
      {"logger*", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListPatternPorts(c.pattern), c.ports) << c.pattern;
  fs::current_path(before);
  EXPECT_EQ(ListPatternPorts(Path("bench/./logger1")), Paths{Path("bench/logger1")});
}

TEST_F(PortWatchFiles, ReportsEachChangeIncludingALinkMadeAnewAndStops) {
  std::mutex mutex;
  Paths listed;
  PortWatch watch({[&] {
                     std::lock_guard lock(mutex);
                     return listed;
                   },
                   std::chrono::milliseconds(10), false});
  EXPECT_FALSE(watch.UsesDeviceEvents());
  ASSERT_EQ(watch.Next(), std::vector<PresentPort>{}); // the first look returns at once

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
} // namespace zol
