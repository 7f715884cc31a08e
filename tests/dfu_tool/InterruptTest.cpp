// The real tool ended by a signal in the middle of a run: the run ends like a failed one, with an
// "Error: " line and status 1, and its unpack folder is gone.
#include "dfu_tool/ChildProcess.h"
#include "dfu_tool/PtyPeer.h"
#include "dfu_tool/ZipFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace zoldfu {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string cTool = ZOL_BLE_DFU_PATH;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls cond every 10 ms for at most 30 s.
bool Eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 3000; ++i) {
    if (cond()) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

TEST(DfuInterrupt, SignalEndsTheRunAsAFailureAndRemovesTheUnpackFolder) {
  const fs::path dir = fs::temp_directory_path() / ("dfu_interrupt_test_" + std::to_string(::getpid()));
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  const std::string package = (dir / "package.zip").string();
  test::WriteZip(package, {{"manifest.json", test::ManifestJson({{"application", "a.bin", "a.dat"}})},
                           {"a.bin", std::string(100, 'A')},
                           {"a.dat", "init"}});
  const std::string tmpEntry = "TMPDIR=" + tmp.string();

  // Where the signal finds the tool: in the connect delay, or waiting for an answer on the line
  // from a bootloader that never speaks.
  const struct {
    int sig;
    const char* name;
    const char* delay;
  } cases[] = {
      {SIGINT, "SIGINT", "30"}, {SIGTERM, "SIGTERM", "0"}, {SIGHUP, "SIGHUP", "0"}, {SIGTERM, "SIGTERM", "30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with connect delay " + c.delay);
    test::PtyPeer silent([](std::span<const std::uint8_t>) { return std::vector<std::uint8_t>{}; });
    const fs::path outFile = dir / "out.txt";
    fs::remove(outFile);

    std::vector<std::string> args = {cTool, "--zol", "-p", silent.Path(), "-pkg", package, "-cd", c.delay};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).starts_with("TMPDIR=")) continue;
      envp.push_back(*e);
    }
    envp.push_back(const_cast<char*>(tmpEntry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, cTool.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);

    // The run has unpacked the package (into the temporary folder) and reached the target.
    const bool waiting = std::string(c.delay) == "0";
    const bool reached = Eventually([&] {
      return ReadFile(outFile).find("Start programming.") != std::string::npos &&
             (!waiting || !silent.Received().empty());
    });
    EXPECT_TRUE(reached) << ReadFile(outFile);
    EXPECT_FALSE(fs::is_empty(tmp));
    ::kill(pid, c.sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto lines = test::CrlfLines(ReadFile(outFile));
    EXPECT_EQ(lines, (std::vector<std::string>{"Start programming.", "0/100",
                                               std::string("Error: Interrupted by ") + c.name}));
    EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
  }
  fs::remove_all(dir);
}

} // namespace
} // namespace zoldfu
