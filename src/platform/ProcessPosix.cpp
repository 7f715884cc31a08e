#include "platform/Process.h"

#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace zol::platform {

struct Process::State {
  pid_t pid = -1;
  // Becomes readable when the child ends, so that a wait with a limit needs no polling (Linux 5.3
  // and later; without it the wait looks every few milliseconds).
  UniqueFd pidfd;
  UniqueFd out;
  UniqueFd err;
  std::atomic<bool> outEnded{false};
  std::atomic<bool> errEnded{false};

  std::mutex mutex; // guards reaped and exit; held while signalling, so no reaped pid is signalled
  bool reaped = false;
  ProcessExit exit;

  int Fd(Stream s) const { return s == Stream::Out ? out.Get() : err.Get(); }
  std::atomic<bool>& Ended(Stream s) { return s == Stream::Out ? outEnded : errEnded; }

  // Reaps the child, which has ended (or is about to, after SIGKILL). With the lock held.
  void ReapLocked() {
    if (reaped) return;
    int raw = 0;
    pid_t r = -1;
    do {
      r = ::waitpid(pid, &raw, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid && WIFEXITED(raw)) {
      exit = {WEXITSTATUS(raw), 0};
    } else if (r == pid && WIFSIGNALED(raw)) {
      exit = {0, WTERMSIG(raw)};
    } else {
      exit = {1, 0}; // reaped elsewhere (SIGCHLD ignored): nothing is known of its end
    }
    reaped = true;
  }

  // Whether the child has ended, without reaping it (its pid stays ours until the lock is held).
  bool HasEnded() const {
    siginfo_t info{};
    info.si_pid = 0;
    int r = 0;
    do {
      r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    return r < 0 || info.si_pid == pid; // an error: no such child any more, so nothing to wait for
  }
};

namespace {

// Places fd on target for the new program (the descriptor at target loses its close-on-exec flag).
// Async-signal-safe.
bool PlaceFd(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

struct ChildSetup {
  pid_t parent;
  int deathSignal;
  char* const* args;
  char* const* envp;
  int in, out, err; // all above the standard descriptors
  int errnoPipe;
};

// The child's side between fork and exec: only async-signal-safe calls, since the parent may have
// other threads. On failure the errno goes through errnoPipe and the child ends.
[[noreturn]] void ExecChild(const ChildSetup& c) {
#ifdef __linux__
  // The signal comes when the thread that forked ends, not only the whole process: the caller
  // keeps that thread for the child's life. If the parent died before the request took hold, end
  // at once.
  if (::prctl(PR_SET_PDEATHSIG, c.deathSignal) != 0 || ::getppid() != c.parent) ::_exit(127);
#else
  (void)c.parent;
  (void)c.deathSignal;
#endif
  // A process group of its own: a Ctrl-C at this process's terminal does not reach it, and a kill
  // reaches everything it started.
  ::setpgid(0, 0);
  // Dispositions and mask as a fresh program expects them, whatever the starting thread ignores or
  // blocks.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (PlaceFd(c.in, 0) && PlaceFd(c.out, 1) && PlaceFd(c.err, 2)) ::execve(c.args[0], c.args, c.envp);
  const int e = errno;
  while (::write(c.errnoPipe, &e, sizeof e) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

Failure StartFailure(int err) { return Fail(SystemErrorText(err), static_cast<std::uint32_t>(err)); }

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return StartFailure(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A copy of fd above the standard descriptors, so that placing one cannot overwrite another.
Result<UniqueFd> High(int fd) {
  UniqueFd high(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!high) return StartFailure(errno);
  return high;
}

bool NameIs(const char* entry, const std::string& name) {
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

} // namespace

std::vector<EnvironmentEntry> TemporaryFolderEnvironment(const std::filesystem::path& folder) {
  return {{"TMPDIR", folder}};
}

Process::Process(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}

Result<Process> Process::Start(const std::vector<std::filesystem::path>& argv, const ProcessOptions& options) {
  if (argv.empty()) return StartFailure(EINVAL);

  // Everything the child needs is made before the fork.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> added;
  for (const auto& e : options.environment) added.push_back(e.name + "=" + e.value.native());
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) {
    bool replaced = false;
    for (const auto& entry : options.environment) replaced = replaced || NameIs(*e, entry.name);
    if (!replaced) envp.push_back(*e);
  }
  for (auto& a : added) envp.push_back(a.data());
  envp.push_back(nullptr);

  auto state = std::make_unique<State>();
  Result<Pipe> madeOut = MakePipe();
  if (!madeOut) return madeOut.Error();
  Pipe& out = *madeOut;
  Pipe err;
  if (options.errorPipe) {
    Result<Pipe> madeErr = MakePipe();
    if (!madeErr) return madeErr.Error();
    err = std::move(*madeErr);
  }
  Result<Pipe> madeFailed = MakePipe(); // exec's errno; its write end closes on a successful exec
  if (!madeFailed) return madeFailed.Error();
  Pipe& failed = *madeFailed;
  UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null) return StartFailure(errno);
  Result<UniqueFd> inHigh = High(null.Get());
  if (!inHigh) return inHigh.Error();
  Result<UniqueFd> outHigh = High(out.write.Get());
  if (!outHigh) return outHigh.Error();
  Result<UniqueFd> errHigh = High(options.errorPipe ? err.write.Get() : null.Get());
  if (!errHigh) return errHigh.Error();

  const ChildSetup setup{::getpid(),     options.parentDeath == ProcessOptions::ParentDeath::Kill ? SIGKILL : SIGTERM,
                         args.data(),    envp.data(),
                         inHigh->Get(),  outHigh->Get(),
                         errHigh->Get(), failed.write.Get()};
  const pid_t pid = ::fork();
  if (pid < 0) return StartFailure(errno);
  if (pid == 0) ExecChild(setup);
  state->pid = pid;
  ::setpgid(pid, pid); // also from here, so that the group exists before any signal to it
#ifdef SYS_pidfd_open
  state->pidfd.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
  // The child holds its copies: end of file comes when it (and what it started) closes them.
  failed.write.Reset();
  inHigh->Reset();
  outHigh->Reset();
  errHigh->Reset();
  out.write.Reset();
  err.write.Reset();

  // The exec either succeeded (the close-on-exec end closed: nothing to read) or sent its errno.
  int execErr = 0;
  ssize_t got = 0;
  while ((got = ::read(failed.read.Get(), &execErr, sizeof execErr)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof execErr)) {
    std::lock_guard lock(state->mutex);
    state->ReapLocked();
    return StartFailure(execErr);
  }
  state->out = std::move(out.read);
  state->err = std::move(err.read);
  if (!options.errorPipe) state->errEnded = true;
  return Process(std::move(state));
}

Process::~Process() {
  if (!state_) return;
  bool running = false;
  {
    std::lock_guard lock(state_->mutex);
    running = !state_->reaped;
  }
  if (running) {
    Kill();
    Wait();
  }
}

Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

std::size_t Process::Read(Stream stream, char* buf, std::size_t size) {
  const int fd = state_->Fd(stream);
  if (fd < 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    state_->Ended(stream) = true;
    return 0;
  }
}

bool Process::ReadAvailable(Stream stream, std::string& out) {
  const int fd = state_->Fd(stream);
  if (fd < 0 || state_->Ended(stream)) return false;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return true;                       // nothing more for now
    const ssize_t n = ::read(fd, buf, sizeof buf); // does not block: the pipe has bytes or has ended
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    state_->Ended(stream) = true;
    return false;
  }
}

ProcessExit Process::Wait() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.reaped) return s.exit;
  }
  // Waits for the end without reaping, so that Interrupt and Kill can still rely on the pid.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(s.mutex);
  s.ReapLocked();
  return s.exit;
}

std::optional<ProcessExit> Process::WaitFor(std::chrono::milliseconds limit, std::optional<Stream> wakeOnOutput) {
  using Clock = std::chrono::steady_clock;
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.reaped) return s.exit;
  }
  const auto deadline = Clock::now() + limit;
  // Without a pidfd the end is looked for at this interval.
  constexpr std::chrono::milliseconds cLookInterval{5};
  for (;;) {
    if (s.HasEnded()) {
      std::lock_guard lock(s.mutex);
      s.ReapLocked();
      return s.exit;
    }
    const auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd fds[2];
    nfds_t n = 0;
    if (s.pidfd) {
      fds[n++] = {s.pidfd.Get(), POLLIN, 0};
    } else {
      wait = std::min(wait, cLookInterval);
    }
    const bool watchOutput = wakeOnOutput && s.Fd(*wakeOnOutput) >= 0 && !s.Ended(*wakeOnOutput);
    if (watchOutput) fds[n++] = {s.Fd(*wakeOnOutput), POLLIN, 0};
    const int r = ::poll(fds, n, static_cast<int>(std::min<long long>(wait.count(), INT_MAX)));
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (watchOutput && r > 0 && fds[n - 1].revents != 0 && !s.HasEnded()) return std::nullopt;
  }
}

void Process::Interrupt() {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) ::kill(-state_->pid, SIGINT);
}

void Process::Kill() {
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return;
  ::kill(-state_->pid, SIGKILL);
  ::kill(state_->pid, SIGKILL); // in case it had not yet made its own group
}

std::filesystem::path RunningProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return {};
}

} // namespace zol::platform
