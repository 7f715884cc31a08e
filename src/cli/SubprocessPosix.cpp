/*
 * Starts a child program with posix_spawn, connects its output and error streams to two pipes, and
 * turns its end into one exit status. The constructor leaves the parent with just the read ends,
 * Read drains them, and Wait reaps the child and keeps the status. reaped_, changed under mutex_,
 * tells Interrupt and the destructor whether the pid may still be signalled.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "cli/Subprocess.h"

extern char** environ;

namespace zol::cli {

namespace {

// Owns both ends until Release takes one out, so a throw in the constructor below closes whatever
// is still held.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    // The originals close on exec. The dup2 copies made for the child's stdout and stderr lose the
    // flag, so they stay open there.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int Release(int i) {
    const int fd = fds[i];
    fds[i] = -1;
    return fd;
  }
};

} // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  Pipe out;
  Pipe err;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], STDERR_FILENO);
  // Its own process group, and default signal handling whatever the parent has installed.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // posix_spawn returns the error number instead of setting errno, and does not search PATH.
  const int rc = ::posix_spawn(&pid_, argv.front().c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start \"" + argv.front() + "\": " + std::strerror(rc));
  // The write ends stay in the Pipe objects and close on return; held open here, they would keep
  // Read from ever seeing end of file.
  out_ = out.Release(0);
  err_ = err.Release(0);
}

Subprocess::~Subprocess() {
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    running = !reaped_ && pid_ > 0;
    if (running) ::kill(pid_, SIGKILL);
  }
  // Wait locks mutex_ itself, so it has to run after the block above has let go.
  if (running) Wait();
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

std::size_t Subprocess::Read(Stream stream, char* buf, std::size_t size) {
  const int fd = stream == Stream::Out ? out_ : err_;
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // Any other error looks like end of file to the caller.
    if (errno != EINTR) return 0;
  }
}

void Subprocess::Interrupt() {
  std::lock_guard lock(mutex_);
  if (!reaped_ && pid_ > 0) ::kill(pid_, SIGINT); // the pid is ours until reaped
}

int Subprocess::Wait() {
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return status_;
  }
  int raw = 0;
  pid_t r = -1;
  do {
    // Waits without the lock, so that Interrupt can still signal the child meanwhile.
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  std::lock_guard lock(mutex_);
  if (r == pid_) {
    // An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, as shells report it.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 1;
  } else {
    status_ = 1;
  }
  reaped_ = true;
  return status_;
}

std::string Subprocess::SelfPath(const std::string& argv0) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminating null, so the length comes from its result.
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return argv0;
}

} // namespace zol::cli
