#ifndef _WIN32
#include "firmware/ble/ConsoleApp.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zol {
namespace {

class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

class FileActions {
public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &fa_; }
  bool Ok() const { return ok_; }

private:
  posix_spawn_file_actions_t fa_{};
  bool ok_ = false;
};

class SpawnAttr {
public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* Get() { return &attr_; }
  bool Ok() const { return ok_; }

private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

// Reads whatever the pipe holds right now. Returns false at end of file.
bool DrainPipe(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return true; // EAGAIN: nothing more for now
  }
}

} // namespace

bool TConsoleApp::Execute(const std::vector<std::string>& argv) {
  ErrorCode = 0;
  ErrorMessage.clear();
  ExitCode = -1;
  auto fail = [this](int err) {
    ErrorCode = static_cast<std::uint32_t>(err);
    ErrorMessage = std::strerror(err);
    return false;
  };
  if (argv.empty()) return fail(EINVAL);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno);
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  if (::fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK) != 0) return fail(errno);

  FileActions fa;
  SpawnAttr attr;
  if (!fa.Ok() || !attr.Ok()) return fail(ENOMEM);
  // Standard output on the pipe, standard input and error on the null device.
  posix_spawn_file_actions_addopen(fa.Get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(fa.Get(), writeEnd.Get(), 1);
  posix_spawn_file_actions_addopen(fa.Get(), 2, "/dev/null", O_WRONLY, 0);
  // A process group of its own, so that a time-out kills the program with all it started.
  posix_spawnattr_setpgroup(attr.Get(), 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(attr.Get(), &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attr.Get(), &none);
  posix_spawnattr_setflags(attr.Get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), fa.Get(), attr.Get(), args.data(), environ);
  if (rc != 0) return fail(rc);
  writeEnd.Reset(); // the child holds its copy; end of file comes when it (and its children) close it

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(MaxExecTime);
  bool pipeOpen = true;
  std::string chunk;
  auto work = [&] {
    chunk.clear();
    if (pipeOpen) pipeOpen = DrainPipe(readEnd.Get(), chunk);
    if (OnWork) OnWork(chunk);
  };

  for (;;) {
    // One time slice: wake early when output arrives, so no output waits in a full pipe.
    if (pipeOpen) {
      pollfd p{readEnd.Get(), POLLIN, 0};
      const int pr = ::poll(&p, 1, static_cast<int>(TimeSlice));
      (void)pr;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(TimeSlice));
    }
    int status = 0;
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      work(); // what the program wrote last
      ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (OnComplete) OnComplete();
      return true;
    }
    work();
    if (std::chrono::steady_clock::now() >= deadline) {
      if (OnComplete) OnComplete();
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      ErrorCode = cErrTimedOut;
      ErrorMessage = "Application timed out";
      return false;
    }
  }
}

} // namespace zol
#endif
