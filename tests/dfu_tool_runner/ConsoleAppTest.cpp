#include "dfu_tool_runner/ConsoleApp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <pthread.h>
#include <unistd.h>

namespace zol {
namespace {

// The runner never uses a shell itself; the tests use one as the child program.
std::vector<std::filesystem::path> Sh(const std::string& script, std::vector<std::string> extra = {}) {
  std::vector<std::filesystem::path> argv{"/bin/sh", "-c", script, "sh"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

TEST(ConsoleApp, DeliversStdoutOnlyAndReportsCompletionAfterTheLastBytes) {
  ConsoleApp app;
  std::string out;
  std::vector<std::string> events;
  app.OnWork = [&](std::string_view b) { out.append(b); };
  app.OnComplete = [&] { events.push_back("complete after " + std::to_string(out.size())); };
  ASSERT_TRUE(app.Execute(Sh("printf 'a\\r\\n'; echo err >&2; read x; printf 'stdin=[%s]' \"$x\"; exit 3")));
  EXPECT_EQ(out, "a\r\nstdin=[]");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "complete after " + std::to_string(out.size()));
  EXPECT_EQ(app.ExitCode, 3);
}

TEST(ConsoleApp, PassesArgumentsWithBlanksAndQuotesWhole) {
  ConsoleApp app;
  std::string out;
  app.OnWork = [&](std::string_view b) { out.append(b); };
  ASSERT_TRUE(app.Execute(Sh("for a in \"$@\"; do printf '<%s>' \"$a\"; done",
                             {"/tmp/with blank/zol_ble_dfu.exe", "a \"quoted\" arg", "$(touch /tmp/x)", ";"})));
  EXPECT_EQ(out, "</tmp/with blank/zol_ble_dfu.exe><a \"quoted\" arg><$(touch /tmp/x)><;>");
}

// The program gets its own temporary folder and a fresh signal set-up, whatever the starting thread
// ignores or blocks (a command line that ignores SIGPIPE and blocks SIGTERM, say).
TEST(ConsoleApp, ProgramGetsItsTempFolderAndDefaultSignals) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldPipe {};
  ::sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);

  ConsoleApp app;
  app.TempFolder = "/tmp/zol run folder";
  std::string out;
  app.OnWork = [&](std::string_view b) { out.append(b); };
  const bool ran =
      app.Execute(Sh("printf '%s|' \"$TMPDIR\"; grep -E '^(SigBlk|SigIgn)' /proc/$$/status | tr '\\n\\t' '| '"));
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);

  ASSERT_TRUE(ran);
  EXPECT_EQ(out, "/tmp/zol run folder|SigBlk: 0000000000000000|SigIgn: 0000000000000000|");
}

TEST(ConsoleApp, StartFailureGivesTheSystemError) {
  ConsoleApp app;
  bool completed = false;
  app.OnComplete = [&] { completed = true; };
  EXPECT_FALSE(app.Execute({"/nonexistent/zol_ble_dfu.exe"}));
  EXPECT_EQ(app.ErrorCode, static_cast<std::uint32_t>(ENOENT));
  EXPECT_FALSE(app.ErrorMessage.empty());
  EXPECT_FALSE(completed);
}

TEST(ConsoleApp, TimeOutCompletesThenKillsTheWholeProcessGroup) {
  const auto pidFile = std::filesystem::temp_directory_path() / ("zol_console_test_" + std::to_string(::getpid()));
  ConsoleApp app;
  app.MaxExecTime = 400;
  std::string out;
  bool completed = false;
  app.OnWork = [&](std::string_view b) { out.append(b); };
  app.OnComplete = [&] { completed = true; };
  // A grandchild that would outlive a kill of the direct child alone.
  EXPECT_FALSE(app.Execute(Sh("sleep 30 & echo $! > \"$1\"; printf 'running\\r\\n'; wait", {pidFile.string()})));
  EXPECT_TRUE(completed);
  EXPECT_EQ(app.ErrorCode, ConsoleApp::cErrTimedOut);
  EXPECT_EQ(app.ErrorMessage, "Application timed out");
  EXPECT_EQ(out, "running\r\n");
  std::ifstream in(pidFile);
  pid_t grandchild = 0;
  in >> grandchild;
  std::filesystem::remove(pidFile);
  ASSERT_GT(grandchild, 0);
  // The grandchild was killed with the group (it may linger briefly as a zombie of init).
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, comm, state;
    gone = !(stat >> pid >> comm >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

} // namespace
} // namespace zol
