#include "dfu_tool/Interrupt.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace zoldfu {

namespace {

// Written by the handler, read by the run. Lock-free, so safe in a handler.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifndef _WIN32
int gWakeRead = -1;
int gWakeWrite = -1;

extern "C" void OnInterrupt(int sig) {
  const int saved = errno;
  int expected = 0;
  gSignal.compare_exchange_strong(expected, sig);
  if (gWakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(gWakeWrite, &byte, 1); // full pipe: already readable
  }
  errno = saved;
}
#else
extern "C" void OnInterrupt(int sig) {
  int expected = 0;
  gSignal.compare_exchange_strong(expected, sig);
  std::signal(sig, OnInterrupt); // the C runtime resets the handler before calling it
}
#endif

std::string SignalName(int sig) {
  switch (sig) {
  case SIGINT:
    return "SIGINT";
  case SIGTERM:
    return "SIGTERM";
#ifndef _WIN32
  case SIGHUP:
    return "SIGHUP";
#endif
  default:
    return "signal " + std::to_string(sig);
  }
}

} // namespace

Interrupted::Interrupted(int signal) : DfuError("Interrupted by " + SignalName(signal)), signal_(signal) {}

void InstallInterruptHandlers() {
#ifndef _WIN32
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
  }
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no restart: a blocking call returns EINTR and its loop looks at the flag
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
#else
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::signal(SIGBREAK, OnInterrupt);
#endif
}

int PendingInterrupt() { return gSignal.load(); }

void ThrowIfInterrupted() {
  if (const int sig = gSignal.load(); sig != 0) {
    throw Interrupted(sig);
  }
}

#ifndef _WIN32
int InterruptFd() { return gWakeRead; }
#endif

void SleepInterruptibly(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + duration;
  for (;;) {
    ThrowIfInterrupted();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return;
    }
#ifndef _WIN32
    if (gWakeRead >= 0) {
      // At most a minute per call, so that poll's argument cannot overflow.
      pollfd pfd{gWakeRead, POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), 50)));
    }
#else
    ::Sleep(static_cast<DWORD>(std::min<long long>(left.count(), 50)));
#endif
  }
}

} // namespace zoldfu
