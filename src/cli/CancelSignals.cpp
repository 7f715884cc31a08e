#include "cli/CancelSignals.h"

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

#ifdef _WIN32

namespace {
// The console control handler runs on a thread the system creates for it.
std::function<void()>* gOnCancel = nullptr;

BOOL WINAPI ConsoleHandler(DWORD event) {
  switch (event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
  case CTRL_CLOSE_EVENT:
    if (gOnCancel != nullptr) (*gOnCancel)();
    return TRUE;
  default:
    return FALSE;
  }
}
} // namespace

void KeepRunningOnBrokenPipe() {}

CancelSignals::CancelSignals(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {
  gOnCancel = &onCancel_;
  SetConsoleCtrlHandler(ConsoleHandler, TRUE);
}

CancelSignals::~CancelSignals() {
  SetConsoleCtrlHandler(ConsoleHandler, FALSE);
  gOnCancel = nullptr;
}

#else

namespace {
// Write end of the self-pipe; the handler only writes one byte to it (async-signal-safe).
volatile std::sig_atomic_t gSignalFd = -1;
constexpr char cSignalByte = 's';
constexpr char cQuitByte = 'q';

extern "C" void OnSignal(int) {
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
  gSignalFd = pipe_[1];
  watcher_ = std::thread([this] {
    for (;;) {
      char byte = 0;
      const auto n = ::read(pipe_[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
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
