#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "runs/Subprocess.h"

extern char** environ;

namespace zol::runs {

namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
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
  Pipe failed; // the child writes exec's errno here; its end closes on a successful exec
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(errno));
  if (pid_ == 0) {
    // The child of a threaded parent: only async-signal-safe calls until exec.
#ifdef __linux__
    // A parent that dies without winding its runs up (killed) leaves no run behind: the child gets
    // SIGTERM, which cancels its run as Ctrl-C does. (Tied to the starting thread, which is the
    // owner's thread that lives as long as its runs.)
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
#endif
    (void)parent;
    // Its own process group, and default signal handling whatever the parent has installed.
    ::setpgid(0, 0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(out.fds[1], STDOUT_FILENO) >= 0 && ::dup2(err.fds[1], STDERR_FILENO) >= 0)
      ::execve(args.front(), args.data(), environ);
    const int e = errno;
    [[maybe_unused]] const ssize_t n = ::write(failed.fds[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(failed.Release(1));
  int childErrno = 0;
  ssize_t n = -1;
  do {
    n = ::read(failed.fds[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    throw std::runtime_error("cannot start \"" + argv.front() + "\": " + std::strerror(childErrno));
  }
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
  if (running) Wait();
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

std::size_t Subprocess::Read(Stream stream, char* buf, std::size_t size) {
  const int fd = stream == Stream::Out ? out_ : err_;
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<std::size_t>(n);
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
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  std::lock_guard lock(mutex_);
  if (r == pid_) {
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 1;
  } else {
    status_ = 1;
  }
  reaped_ = true;
  reapedChanged_.notify_all();
  return status_;
}

void Subprocess::Kill() {
  std::lock_guard lock(mutex_);
  if (!reaped_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

std::string Subprocess::SelfPath(const std::string& argv0) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return argv0;
}

} // namespace zol::runs
