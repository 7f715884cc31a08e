#include "support/SleepingProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zol::test {

namespace {

pid_t Spawn(const char* program, std::vector<std::string> args, const std::vector<std::string>& openPaths) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (std::size_t i = 0; i < openPaths.size(); ++i) {
    const int fd = i == 0 ? 0 : static_cast<int>(i) + 2;
    posix_spawn_file_actions_addopen(&actions, fd, openPaths[i].c_str(), O_RDWR | O_NOCTTY, 0);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns once the program runs: the files are open by then.
  const int rc = ::posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot start ") + program + ": " + std::strerror(rc));
  return pid;
}

// posix_spawn returns once the child has replaced its memory image, but the kernel sets the new
// program's name a moment later: until then /proc shows the parent's name. Tests that look for
// the holder by name wait for it (bounded).
void WaitForName(pid_t pid, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string seen;
    if (std::getline(comm, seen) && seen == name) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  throw std::runtime_error("child " + std::to_string(pid) + " did not become " + name);
}

} // namespace

SleepingProcess::SleepingProcess(const std::vector<std::string>& openPaths)
    : pid_(Spawn("sleep", {"sleep", "600"}, openPaths)) {
  try {
    WaitForName(pid_, "sleep");
  } catch (...) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    throw;
  }
}

SleepingProcess::~SleepingProcess() {
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

pid_t DeadPid() {
  const pid_t pid = Spawn("true", {"true"}, {});
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

} // namespace zol::test
