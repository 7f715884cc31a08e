#include "firmware/ble/ConsoleApp.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace zol {
namespace {

using Fd = platform::UniqueFd;

// A started child that has not been reaped yet. Leaving Execute by any path (an event handler
// that throws included) kills its process group and reaps it, so it never runs on unsupervised.
class Child {
public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) Kill();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit status once it ended; none while it runs.
  std::optional<int> Poll() {
    int status = 0;
    const pid_t w = ::waitpid(pid_, &status, WNOHANG);
    if (w != pid_) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL); // in case it had not yet made its own group
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

private:
  pid_t pid_;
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

// Places fd on target for the new program (the descriptor at target loses its close-on-exec flag).
// Async-signal-safe.
bool PlaceFd(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// The child's side between fork and exec: only async-signal-safe calls, since the parent has other
// threads. On failure the errno goes through errPipe and the child ends.
[[noreturn]] void ExecChild(pid_t parent, char* const* args, char* const* envp, int outFd, int nullFd, int errPipe) {
#ifdef __linux__
  // Die with the updater, whatever ends it (SIGKILL included). The signal is sent when the thread
  // that forked ends, not the whole process: the worker thread that calls Execute stays in it
  // until this program has ended and been reaped, so for the program's life that is the updater's
  // life. If the parent died before the request took hold, end at once.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
#else
  (void)parent;
#endif
  // A process group of its own: a Ctrl-C on the updater's terminal does not reach it, and a
  // time-out kills it with everything it started.
  ::setpgid(0, 0);
  // Dispositions and mask as a fresh program expects them; the updater ignores or blocks some.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Standard output on the pipe, standard input and error on the null device.
  if (PlaceFd(nullFd, 0) && PlaceFd(outFd, 1) && PlaceFd(nullFd, 2)) ::execve(args[0], args, envp);
  const int err = errno;
  while (::write(errPipe, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

} // namespace

bool TConsoleApp::Execute(const std::vector<std::filesystem::path>& argv) {
  ErrorCode = 0;
  ErrorMessage.clear();
  ExitCode = -1;
  auto fail = [this](int err) {
    ErrorCode = static_cast<std::uint32_t>(err);
    ErrorMessage = std::strerror(err);
    return false;
  };
  if (argv.empty()) return fail(EINVAL);

  // Everything the child needs is made before the fork.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const std::string tmpEntry = "TMPDIR=" + TempFolder.string();
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) {
    if (!TempFolder.empty() && std::strncmp(*e, "TMPDIR=", 7) == 0) continue;
    envp.push_back(*e);
  }
  if (!TempFolder.empty()) envp.push_back(const_cast<char*>(tmpEntry.c_str()));
  envp.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno);
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  if (::fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK) != 0) return fail(errno);
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno);
  Fd errRead(fds[0]);
  Fd errWrite(fds[1]);
  // Above the standard descriptors, so that placing one cannot overwrite another.
  Fd nullFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (nullFd.Get() < 0) return fail(errno);
  Fd outHigh(::fcntl(writeEnd.Get(), F_DUPFD_CLOEXEC, 3));
  Fd nullHigh(::fcntl(nullFd.Get(), F_DUPFD_CLOEXEC, 3));
  if (outHigh.Get() < 0 || nullHigh.Get() < 0) return fail(errno);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return fail(errno);
  if (pid == 0) ExecChild(parent, args.data(), envp.data(), outHigh.Get(), nullHigh.Get(), errWrite.Get());
  Child child(pid);
  ::setpgid(pid, pid); // also from here, so the group exists before any kill below
  writeEnd.Reset();    // the child holds its copy; end of file comes when it (and its children) close it
  outHigh.Reset();
  errWrite.Reset();

  // The exec either succeeded (the close-on-exec end closes: nothing to read) or sent its errno.
  int execErr = 0;
  ssize_t got = 0;
  while ((got = ::read(errRead.Get(), &execErr, sizeof execErr)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof execErr)) {
    child.Kill(); // reaps it
    return fail(execErr);
  }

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
    if (const auto status = child.Poll()) {
      work(); // what the program wrote last
      ExitCode = *status;
      if (OnComplete) OnComplete();
      return true;
    }
    work();
    if (std::chrono::steady_clock::now() >= deadline) {
      if (OnComplete) OnComplete();
      child.Kill();
      ErrorCode = cErrTimedOut;
      ErrorMessage = "Application timed out";
      return false;
    }
  }
}

} // namespace zol
