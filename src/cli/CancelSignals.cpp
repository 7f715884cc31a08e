/*
 * Carries a cancel request from the operating system to the callback held by CancelSignals. On
 * Windows the console handler goes through ConsoleEvents, which runs the callback under a global
 * mutex and, for process-ending events, blocks until EndOfMain reports or the wait runs out.
 * Elsewhere a signal handler writes a byte into a pipe, and a watcher thread reads it and runs the
 * callback in ordinary thread context, where locking and allocating are allowed.
 */
#include "cli/CancelSignals.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zol::cli {

// The enum has a fixed underlying type, so casting an unlisted number is well defined: 3 matches
// no case and falls through to Ignore.
ConsoleEvents::Action ConsoleEvents::ActionFor(unsigned long event) {
  switch (static_cast<ConsoleEvent>(event)) {
  case ConsoleEvent::CtrlC:
  case ConsoleEvent::CtrlBreak:
    return Action::Cancel;
  case ConsoleEvent::Close:
  case ConsoleEvent::Logoff:
  case ConsoleEvent::Shutdown:
    return Action::CancelAndWait;
  }
  return Action::Ignore;
}

ConsoleEvents::ConsoleEvents(std::chrono::milliseconds closeWait) : closeWait_(closeWait) {}

bool ConsoleEvents::Handle(unsigned long event, const std::function<bool()>& cancel) {
  const Action action = ActionFor(event);
  if (action == Action::Ignore) return false;
  const bool cancelled = cancel();
  if (action == Action::Cancel) return cancelled;
  // Taken only after cancel() has returned, so the callback never runs under this mutex.
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so an event that arrives after MainFinished does not
  // wait at all.
  finished_.wait_for(lock, closeWait_, [this] { return mainFinished_; });
  return true;
}

void ConsoleEvents::MainFinished() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the notification between its
    // test and its sleep.
    const std::lock_guard lock(mutex_);
    mainFinished_ = true;
  }
  finished_.notify_all();
}

ConsoleEvents& ProcessConsoleEvents() {
  // Never destroyed: a handler may still be returning from its wait while the process ends.
  alignas(ConsoleEvents) static unsigned char storage[sizeof(ConsoleEvents)];
  static ConsoleEvents* const events =
      std::construct_at(reinterpret_cast<ConsoleEvents*>(storage), std::chrono::milliseconds(4000));
  return *events;
}

EndOfMain::~EndOfMain() {
  std::cout.flush();
  std::cerr.flush();
  ProcessConsoleEvents().MainFinished();
}

#ifdef _WIN32

namespace {

static_assert(static_cast<DWORD>(ConsoleEvent::CtrlC) == CTRL_C_EVENT);
static_assert(static_cast<DWORD>(ConsoleEvent::CtrlBreak) == CTRL_BREAK_EVENT);
static_assert(static_cast<DWORD>(ConsoleEvent::Close) == CTRL_CLOSE_EVENT);
static_assert(static_cast<DWORD>(ConsoleEvent::Logoff) == CTRL_LOGOFF_EVENT);
static_assert(static_cast<DWORD>(ConsoleEvent::Shutdown) == CTRL_SHUTDOWN_EVENT);

// The handler stays installed from the first CancelSignals on: removing it takes the console's
// lock, which the system holds while a handler runs, so main would stall behind a handler that
// waits for main. Between runs there is simply nothing to cancel.
std::once_flag gInstalled;
std::mutex gMutex;
std::function<void()>* gOnCancel = nullptr; // guarded by gMutex

bool CancelRun() {
  // Held throughout the callback, so the destructor cannot free it mid-call. The callback must
  // therefore not destroy its CancelSignals, which would lock this mutex again.
  const std::lock_guard lock(gMutex);
  if (gOnCancel == nullptr) return false;
  (*gOnCancel)();
  return true;
}

// Runs on a thread the system creates for the event.
BOOL WINAPI ConsoleHandler(DWORD event) { return ProcessConsoleEvents().Handle(event, CancelRun) ? TRUE : FALSE; }

} // namespace

void KeepRunningOnBrokenPipe() {}

CancelSignals::CancelSignals(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {
  {
    const std::lock_guard lock(gMutex);
    gOnCancel = &onCancel_;
  }
  std::call_once(gInstalled, [] { SetConsoleCtrlHandler(ConsoleHandler, TRUE); });
}

CancelSignals::~CancelSignals() {
  const std::lock_guard lock(gMutex);
  gOnCancel = nullptr;
}

#else

namespace {
// Write end of the self-pipe; the handler only writes one byte to it (async-signal-safe).
volatile std::sig_atomic_t gSignalFd = -1;
constexpr char cSignalByte = 's';
constexpr char cQuitByte = 'q';

extern "C" void OnSignal(int) {
  // The interrupted code may be about to read errno, which write can change.
  const int savedErrno = errno;
  const int fd = gSignalFd;
  if (fd >= 0) {
    const char byte = cSignalByte;
    [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

extern "C" void OnBrokenPipe(int) {}

constexpr int cCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};
} // namespace

void KeepRunningOnBrokenPipe() {
  struct sigaction sa {};
  sa.sa_handler = OnBrokenPipe;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &sa, nullptr);
}

CancelSignals::CancelSignals(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) throw std::runtime_error("cannot create the signal pipe");
  // The descriptor and the watcher are ready before the handlers go in, so the first signal
  // already has a reader.
  gSignalFd = pipe_[1];
  watcher_ = std::thread([this] {
    for (;;) {
      char byte = 0;
      const auto n = ::read(pipe_[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      // Bytes are read in order: with "ssq" in the pipe, onCancel_ runs twice before the thread
      // ends.
      if (n <= 0 || byte == cQuitByte) return;
      onCancel_();
    }
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (const int sig : cCancelSignals) ::sigaction(sig, &sa, nullptr);
}

CancelSignals::~CancelSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  // Default dispositions come back first, so later signals no longer reach OnSignal. The quit byte
  // then ends the watcher, and the pipe is closed only after the join, because the watcher reads
  // from it until then.
  for (const int sig : cCancelSignals) ::sigaction(sig, &sa, nullptr);
  gSignalFd = -1;
  const char byte = cQuitByte;
  [[maybe_unused]] const auto n = ::write(pipe_[1], &byte, 1);
  if (watcher_.joinable()) watcher_.join();
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

#endif

} // namespace zol::cli
