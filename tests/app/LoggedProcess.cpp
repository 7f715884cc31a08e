/*
 * Starts a child process with posix_spawn, its output going to a log file, and keeps its pid, a
 * pidfd and, once it is reaped, its exit status. Wait collects that status with waitpid and stores
 * it, which also tells the destructor that nothing is left to kill. Dump reads the log back from
 * disk.
 */
#include "app/LoggedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "e2e/ChildProcess.h"

namespace zol::test {

LoggedProcess::LoggedProcess(std::vector<std::string> argv, std::vector<std::string> env, std::filesystem::path log)
    : log_(std::move(log)) {
  for (const auto& a : argv) command_ += (command_.empty() ? "" : " ") + a;
  std::vector<std::string> envStrings = EnvironmentWith(env);
  const std::vector<char*> envp = NullTerminated(envStrings);
  const std::vector<char*> args = NullTerminated(argv);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Descriptor 2 is duplicated from 1 in the next action, so both streams share one open file; the
  // actions run in the order they were added.
  posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(rc));
  }
  // The end of the process as an event to wait for (the sleeping check below where there is none).
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

LoggedProcess::~LoggedProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidFd_ >= 0) ::close(pidFd_);
}

std::optional<int> LoggedProcess::Wait(std::chrono::milliseconds timeout) {
  // A reaped pid must not be waited for again, so later calls answer from the stored status.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = ExitStatusOf(raw);
      return status_;
    }
    // EINTR goes on to the time check and another try; other errors end the wait without a status.
    if (r < 0 && errno != EINTR) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    if (pidFd_ >= 0) {
      // The result of poll is ignored: it only shortens the wait, and the next waitpid decides.
      pollfd p{pidFd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

std::string LoggedProcess::Dump() const {
  std::ifstream in(log_, std::ios::binary);
  std::ostringstream text;
  text << "--- " << command_ << "\n" << in.rdbuf();
  return text.str();
}

} // namespace zol::test
