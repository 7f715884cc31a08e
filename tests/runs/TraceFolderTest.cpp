// The folder of traces: unused names per run, and the oldest traces removed beyond the size.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "runs/TraceFolder.h"
#include "support/TestFolder.h"

namespace zol::runs {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void MakeFile(const fs::path& path, std::size_t size, fs::file_time_type time) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  fs::last_write_time(path, time);
}

TEST(TraceFolder, NamesAreTheStartTimeAndThePortAndNeverAnExistingFile) {
  test::TestFolder folder("zol-trace-folder");
  const auto when = std::chrono::system_clock::now();
  const fs::path first = NewTracePath(folder.Path(), "/dev/ttyUSB0", when);
  EXPECT_EQ(first.parent_path(), folder.Path());
  const std::string name = first.filename().string();
  EXPECT_EQ(name.size(), std::string("20261216-060321-136-ttyUSB0.trace").size()) << name;
  EXPECT_TRUE(name.ends_with("-ttyUSB0.trace")) << name;
  std::ofstream(first) << "taken";
  const fs::path second = NewTracePath(folder.Path(), "/dev/ttyUSB0", when);
  EXPECT_EQ(second.filename().string(), name.substr(0, name.size() - 6) + "-2.trace");
  // Whatever a port's name holds, the file lands in the folder.
  EXPECT_TRUE(NewTracePath(folder.Path(), "\\\\.\\COM12", when).filename().string().ends_with("-COM12.trace"));
  EXPECT_TRUE(NewTracePath(folder.Path(), "a b*?\x1b", when).filename().string().ends_with("-a_b___.trace"));
  EXPECT_TRUE(NewTracePath(folder.Path(), "../", when).filename().string().ends_with("-port.trace"));
}

TEST(TraceFolder, TheOldestTracesGoBeyondTheSizeTheNewestAndOtherFilesStay) {
  test::TestFolder folder("zol-trace-folder");
  const auto now = fs::file_time_type::clock::now();
  const fs::path& d = folder.Path();
  MakeFile(d / "c.trace", 400, now - 1h); // oldest
  MakeFile(d / "a.trace", 300, now - 30min);
  MakeFile(d / "b.trace", 300, now - 30min); // same time as a: by name
  MakeFile(d / "d.trace", 200, now);
  MakeFile(d / "history.jsonl", 5000, now - 2h); // not a trace

  EXPECT_TRUE(BoundTraceFolder(d, 1200).empty()); // exactly at the limit
  EXPECT_EQ(BoundTraceFolder(d, 600), (std::vector<fs::path>{d / "c.trace", d / "a.trace"}));
  EXPECT_TRUE(fs::exists(d / "b.trace"));
  // A newest trace larger than the limit alone stays.
  EXPECT_EQ(BoundTraceFolder(d, 100), (std::vector<fs::path>{d / "b.trace"}));
  EXPECT_TRUE(fs::exists(d / "d.trace"));
  EXPECT_TRUE(fs::exists(d / "history.jsonl"));
  EXPECT_TRUE(BoundTraceFolder(d / "missing", 0).empty());
}

} // namespace
} // namespace zol::runs
