/*
 * Opens a pseudo-terminal master in raw, non-blocking mode and moves bytes over it under
 * deadlines. The readers turn their time-out into a steady-clock deadline, let WaitReadable poll
 * until data or that deadline, and then take what a non-blocking read gives. ReadUntilQuiet is
 * built on ReadSome, while Write polls for room by itself. The constructor has to set O_NONBLOCK
 * before any transfer, because the drain loops in ReadSome and Flush stop only when read returns
 * nothing more.
 */
#include "support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zol::test {

namespace {

[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already passed gives 0, so poll returns at once; a negative number would make it
  // wait without limit.
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

} // namespace

PtyPair::PtyPair(bool holdSlave) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) ThrowErrno("posix_openpt");
  try {
    if (::grantpt(master_) != 0) ThrowErrno("grantpt");
    if (::unlockpt(master_) != 0) ThrowErrno("unlockpt");
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) ThrowErrno("ptsname_r");
    slavePath_ = name;

    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) ThrowErrno("tcgetattr");
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(master_, TCSANOW, &tio) != 0) ThrowErrno("tcsetattr");

    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) ThrowErrno("fcntl");

    if (holdSlave) {
      slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (slave_ < 0) ThrowErrno("open slave");
    }
  } catch (...) {
    // The destructor does not run when the constructor throws, so the descriptors are closed here.
    // ThrowErrno has already stored errno in the exception, so these calls cannot change the
    // reported error.
    if (slave_ >= 0) ::close(slave_);
    ::close(master_);
    throw;
  }
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool PtyPair::WaitReadable(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd pfd{master_, POLLIN, 0};
    const int ms = RemainingMs(deadline);
    const int rc = ::poll(&pfd, 1, ms);
    if (rc < 0) {
      // The next round computes the remaining time afresh, so signals do not lengthen the wait.
      if (errno == EINTR) continue;
      return false;
    }
    if (rc == 0) return false;
    // Tested before the hang-up case, since POLLHUP can come together with data that is still to
    // be read.
    if ((pfd.revents & POLLIN) != 0) return true;
    // Hang-up without data: nobody has the slave open. Look again a little later.
    if (ms == 0) return false;
    // On a hang-up poll returns immediately, so without this pause the loop would spin. With 3 ms
    // left it sleeps 3 ms, not 5.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
  }
}

std::vector<std::uint8_t> PtyPair::ReadExact(std::size_t n, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::uint8_t> out;
  out.reserve(n);
  while (out.size() < n) {
    if (!WaitReadable(deadline)) break;
    std::uint8_t buf[4096];
    // Asks for no more than is missing, so later bytes stay queued for the next call: with n =
    // 5000 and 4096 bytes received, 904 are requested.
    const std::size_t want = std::min(sizeof buf, n - out.size());
    const ssize_t got = ::read(master_, buf, want);
    if (got > 0) {
      out.insert(out.end(), buf, buf + got);
    } else if (got < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
      break;
    }
  }
  return out;
}

std::vector<std::uint8_t> PtyPair::ReadSome(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::uint8_t> out;
  while (out.empty()) {
    if (!WaitReadable(deadline)) return out;
    for (;;) {
      std::uint8_t buf[4096];
      const ssize_t got = ::read(master_, buf, sizeof buf);
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
    }
  }
  return out;
}

std::vector<std::uint8_t> PtyPair::ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::vector<std::uint8_t> out;
  for (;;) {
    // Each chunk restarts the quiet period, but never past the total: with quiet 50 ms and timeout
    // 200 ms, a chunk at 180 ms sets the next deadline to 200 ms, not 230 ms.
    const auto deadline = std::min(end, std::chrono::steady_clock::now() + quiet);
    auto chunk =
        ReadSome(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (chunk.empty()) return out;
    out.insert(out.end(), chunk.begin(), chunk.end());
    if (std::chrono::steady_clock::now() >= end) return out;
  }
}

bool PtyPair::Write(std::span<const std::uint8_t> data) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::write(master_, data.data() + done, data.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    // A full buffer (EAGAIN) or a signal is no failure: the code below waits for room and tries
    // the rest again.
    if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd pfd{master_, POLLOUT, 0};
    const int ms = RemainingMs(deadline);
    if (ms == 0) return false;
    if (::poll(&pfd, 1, ms) < 0 && errno != EINTR) return false;
  }
  return true;
}

void PtyPair::Flush() {
  ::tcflush(master_, TCIOFLUSH);
  std::uint8_t buf[4096];
  while (::read(master_, buf, sizeof buf) > 0) {
  }
}

} // namespace zol::test
