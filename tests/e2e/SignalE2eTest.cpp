// Signals during a run: a terminal that goes away (SIGHUP) ends the run as Cancel does, and output
// whose reader stopped (SIGPIPE) does not end it at all. Either way the DFU tool does not outlive
// the run, the run folder is removed and the history gets its one line. A batch passes SIGHUP on
// to every run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "support/SimProcess.h"
#include "support/Workspace.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const char* const cCancelled = "Process cancelled!";

// The history file of a run in the working folder, one object a line.
std::vector<json> HistoryLines(const Workspace& ws) {
  std::vector<json> lines;
  std::ifstream in(ws.History());
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line, nullptr, false));
  return lines;
}

std::string ReadSmallFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
  text << in.rdbuf();
  return text.str();
}

// Processes of this test's DFU tool (other tests may run tools of their own at the same time): a
// program or command line below the test's temporary folder, or a tool named for this port. Asked
// while the simulator still holds the port: once it has closed its pseudo-terminal, another test's
// simulator can get the same name and its tool would be taken for this test's.
std::vector<std::string> ToolsOf(const fs::path& temp, const std::string& port) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadSmallFile(e.path() / "cmdline");
    for (auto& c : cmdline)
      if (c == '\0') c = ' ';
    std::error_code ec;
    const std::string exe = fs::read_symlink(e.path() / "exe", ec).string();
    const bool named = ReadSmallFile(e.path() / "comm").starts_with("zol_ble_dfu");
    const bool below = cmdline.find(temp.string()) != std::string::npos || exe.starts_with(temp.string());
    if (below || (named && cmdline.find(port) != std::string::npos)) found.push_back(pid + ": " + cmdline);
  }
  return found;
}

void ExpectNothingLeft(const Workspace& ws, const std::string& port, int resultCode) {
  EXPECT_EQ(ToolsOf(ws.Temp(), port), std::vector<std::string>{});
  EXPECT_EQ(ws.TempEntries(), std::vector<std::string>{});
  const auto history = HistoryLines(ws);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].value("result_code", -1), resultCode) << history[0];
}

// The terminal goes away during the transfer: the run is cancelled (the tool first finishes the
// transfer it is in the middle of) and ends as a cancelled run.
TEST(SignalE2e, HangUpDuringBleTransferEndsAsACancelledRun) {
  Workspace ws;
  SimProcess sim({"--unit", "ble", "--pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.LogText();
  ChildProcess cli({ZOL_CLI_PATH, "--port", sim.Port(), "--history", ws.History()}, ws.Env());
  ASSERT_TRUE(cli.WaitForLineContaining("Progress 5%", 300s)) << cli.Dump();
  cli.Signal(SIGHUP);
  ASSERT_EQ(cli.Wait(300s), 20) << cli.Dump();
  ExpectNothingLeft(ws, sim.Port(), 20);
  sim.Stop();
  const auto lines = cli.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with(std::string(" -> ") + cCancelled)) << cli.Dump();
}

// The updater with standard output on a pipe whose reader can stop reading; standard error to a
// file.
class PipedCli {
public:
  PipedCli(std::vector<std::string> argv, const std::vector<std::string>& env, const fs::path& errFile) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> envStrings = EnvironmentWith(env);
    const std::vector<char*> envp = NullTerminated(envStrings);
    const std::vector<char*> args = NullTerminated(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start " + argv.front());
    }
    out_ = out[0];
  }
  ~PipedCli() {
    CloseOutput();
    if (!status_) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
    }
  }
  PipedCli(const PipedCli&) = delete;
  PipedCli& operator=(const PipedCli&) = delete;

  // Reads standard output until a line holds text; false at its end or after the time-out.
  bool ReadUntil(const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string pending;
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      const auto n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      pending.append(buf, static_cast<std::size_t>(n));
      if (pending.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void CloseOutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }
  std::optional<int> Wait(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      else std::this_thread::sleep_for(50ms);
    }
    return status_;
  }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<int> status_;
};

// The report is piped into a reader that stops after the line it wanted ("| grep -m1"): the run
// goes on to its end unharmed, the lines it can no longer write are dropped.
TEST(SignalE2e, ReaderThatStopsEarlyDoesNotEndTheRun) {
  Workspace ws;
  SimProcess sim({"--unit", "ble", "--pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.LogText();
  const fs::path errFile = ws.Path() / "stderr.txt";
  PipedCli cli({ZOL_CLI_PATH, "--port", sim.Port(), "--history", ws.History()}, ws.Env(), errFile);
  ASSERT_TRUE(cli.ReadUntil("Progress 5%", 300s)) << ReadSmallFile(errFile);
  cli.CloseOutput();
  ASSERT_EQ(cli.Wait(300s), 0) << ReadSmallFile(errFile);
  ExpectNothingLeft(ws, sim.Port(), 0);
  sim.Stop();
  EXPECT_EQ(sim.Report().value("programmed", false), true);
}

// A batch whose terminal goes away cancels every run it started.
TEST(SignalE2e, HangUpCancelsEveryRunOfABatch) {
  Workspace ws;
  SimProcess first({"--no-pace", "--silent"});
  SimProcess second({"--no-pace", "--silent"});
  ChildProcess cli({ZOL_CLI_PATH, "--history", ws.History(), "--port", first.Port(), "--port", second.Port()},
                   ws.Env());
  for (const auto* sim : {&first, &second}) {
    const std::string prefix = sim->Port() + ": ";
    ASSERT_TRUE(cli.WaitForLine(
        [&](const std::string& l) { return l.starts_with(prefix) && l.ends_with("communication error!"); }, 300s))
        << cli.Dump();
  }
  cli.Signal(SIGHUP);
  ASSERT_EQ(cli.Wait(120s), 20) << cli.Dump();
  const auto lines = cli.Lines();
  for (const auto* sim : {&first, &second})
    EXPECT_NE(std::find(lines.begin(), lines.end(), sim->Port() + ": " + cCancelled), lines.end()) << cli.Dump();
  const auto history = HistoryLines(ws);
  ASSERT_EQ(history.size(), 2u);
  for (const auto& h : history) EXPECT_EQ(h.value("result_code", -1), 20) << h;
}

} // namespace
} // namespace zol::test
