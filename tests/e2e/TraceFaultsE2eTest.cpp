// A trace is an extra: runs of the real command line (and the DFU tool it carries) against the
// simulator end as they would without a trace when the trace cannot be written, and runs that start
// together on ports whose paths end alike each get a trace of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/ChildProcess.h"
#include "platform/UniqueFd.h"
#include "support/FileContent.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool HasLineEndingWith(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(text); });
}

// The bench of the issue: a BLE update with --trace on a file system of 200 KiB, 160 KiB of it taken.
// The trace fills the rest during the DFU tool's part; the update goes on and succeeds as without a
// trace, and the command line says that the trace is incomplete. Mounting needs root.
TEST(TraceFaults, ABleUpdateWhoseTraceFillsTheDiskSucceeds) {
  TestFolder folder("zol-trace-faults");
  const fs::path disk = folder.Path() / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=200k,mode=0700") != 0) {
    const std::string why = std::strerror(errno);
    GTEST_SKIP() << "cannot mount a small tmpfs for the full disk (" << why << "); needs root";
  }
  struct Unmount {
    const fs::path& dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{disk};
  {
    const platform::UniqueFd fill(::open((disk / "fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fill);
    const std::string taken(160 * 1024, 'f');
    ASSERT_EQ(::write(fill.Get(), taken.data(), taken.size()), static_cast<ssize_t>(taken.size()));
  }

  const std::string link = (folder.Path() / "logger").string();
  SimProcess sim({"--unit", "ble", "--no-pace", "--link", link});
  const std::string trace = (disk / "run.trace").string();
  ChildProcess cli({ZOL_CLI_PATH, "--port", link, "--trace", trace}, folder.CliEnv());
  ASSERT_EQ(cli.Wait(300s), 0) << cli.Dump();
  EXPECT_TRUE(HasLineEndingWith(cli.Lines(), "Update BLE2 ZOL610WD V2.05 succesfully completed.")) << cli.Dump();
  EXPECT_NE(cli.Stderr().find("zol-ke-update-cli: the trace " + trace + " is incomplete"), std::string::npos)
      << cli.Dump();
  EXPECT_TRUE(sim.Report().value("programmed", false)) << sim.Report().dump();
  // What fitted: the updater's part and the beginning of the DFU tool's, up to the last free byte.
  const std::string written = ReadFile(trace);
  EXPECT_EQ(written.rfind("# zol-ke-update line trace 1", 0), 0U) << written.substr(0, 200);
  EXPECT_NE(written.find("\n# zol-ble-dfu "), std::string::npos);
  EXPECT_EQ(written.find("\n# end\n"), std::string::npos);
}

// Four ports whose paths end in the same name, started at once with a folder of traces: every run
// gets a trace of its own (none is refused as existing already), each holding its own port's line.
TEST(TraceFaults, PortsWhosePathsEndAlikeEachGetATraceOfTheirOwn) {
  TestFolder folder("zol-trace-faults");
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::vector<std::string> argv{ZOL_CLI_PATH, "--traces", (folder.Path() / "traces").string()};
  std::vector<std::string> ports;
  for (const char* slot : {"x1", "x2", "x3", "x4"}) {
    fs::create_directories(folder.Path() / slot);
    ports.push_back((folder.Path() / slot / "logger1").string());
    // A unit without update here: the run ends soon after it has begun its trace, which it keeps.
    sims.push_back(std::make_unique<SimProcess>(
        std::vector<std::string>{"--unit", "wlan", "--no-pace", "--update-class", "26152", "--link", ports.back()}));
    argv.insert(argv.end(), {"--port", ports.back()});
  }
  ChildProcess cli(std::move(argv), folder.CliEnv());
  ASSERT_EQ(cli.Wait(300s), 47) << cli.Dump(); // every run: no update for this unit
  EXPECT_EQ(cli.Stderr().find("exists already"), std::string::npos) << cli.Dump();

  std::set<std::string> tracedPorts;
  for (const auto& entry : fs::directory_iterator(folder.Path() / "traces")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with("-logger1.trace")) << name;
    const std::string content = ReadFile(entry.path());
    for (const auto& port : ports)
      if (content.find("# run of zol-ke-update-cli ") != std::string::npos &&
          content.find(" on " + port + "\n") != std::string::npos)
        tracedPorts.insert(port);
  }
  EXPECT_EQ(tracedPorts, std::set<std::string>(ports.begin(), ports.end()));
}

// A traces folder that cannot be written (a read-only file system, where root is refused too): the
// runs go on as they would untraced and succeed; each history line says why it has no trace, and the
// batch says it once per run. Mounting needs root.
TEST(TraceFaults, ATracesFolderThatCannotBeWrittenChangesNoRun) {
  TestFolder folder("zol-trace-faults");
  const fs::path traces = folder.Path() / "traces";
  fs::create_directories(traces);
  if (::mount("tmpfs", traces.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
    const std::string why = std::strerror(errno);
    GTEST_SKIP() << "cannot mount a read-only tmpfs for the traces (" << why << "); needs root";
  }
  struct Unmount {
    const fs::path& dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{traces};
  const std::string history = (folder.Path() / "history.jsonl").string();
  SimProcess a({"--unit", "wlan", "--no-pace"});
  SimProcess b({"--unit", "ble", "--no-pace"});
  ChildProcess cli(
      {ZOL_CLI_PATH, "--traces", traces.string(), "--history", history, "--port", a.Port(), "--port", b.Port()},
      folder.CliEnv());
  ASSERT_EQ(cli.Wait(300s), 0) << cli.Dump();
  EXPECT_EQ(a.Report().value("programmed", false), true);
  EXPECT_EQ(b.Report().value("programmed", false), true);
  std::ifstream in(history);
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const auto record = nlohmann::json::parse(line);
    EXPECT_EQ(record["result_code"], 0) << line;
    EXPECT_TRUE(record["trace"].is_null()) << line;
    EXPECT_TRUE(record["trace_error"].is_string()) << line;
  }
  EXPECT_EQ(lines, 2);
  const std::string said = cli.Dump();
  for (const auto& port : {a.Port(), b.Port()})
    EXPECT_NE(said.find(" on " + port + " has no trace: "), std::string::npos) << cli.Dump();
}

} // namespace
} // namespace zol::test
