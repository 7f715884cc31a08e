// POSIX side of the serial port layer: termios raw mode, flock + TIOCEXCL for exclusive use, poll
// with a deadline for every wait. Pseudo-terminals refuse the modem-line ioctls; that only means the
// line has no modem lines and is not treated as a failure.
#include "dfu_tool/SerialPort.h"

#include "dfu_tool/Interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace zoldfu {

namespace {

using Clock = std::chrono::steady_clock;

// A write that makes no progress for this long is reported as failed instead of blocking forever.
constexpr std::chrono::milliseconds cWriteStallLimit{10000};

std::string ErrnoText(int error) { return std::strerror(error); }

speed_t SpeedFor(std::uint32_t baud) {
  switch (baud) {
  case 1200:
    return B1200;
  case 2400:
    return B2400;
  case 4800:
    return B4800;
  case 9600:
    return B9600;
  case 19200:
    return B19200;
  case 38400:
    return B38400;
  case 57600:
    return B57600;
  case 115200:
    return B115200;
  case 230400:
    return B230400;
  default:
    throw SerialError("Unsupported baud rate " + std::to_string(baud));
  }
}

bool ModemLinesMissing(int error) { return error == ENOTTY || error == EINVAL; }

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

class PosixSerialPort final : public SerialPort {
public:
  explicit PosixSerialPort(int fd) : fd_(fd) {}

  ~PosixSerialPort() override {
    // Drop the exclusive mode again: on a pseudo-terminal the flag would outlive this descriptor
    // and lock out the next opener.
    ::ioctl(fd_.Get(), TIOCNXCL);
    ::flock(fd_.Get(), LOCK_UN);
  }

  void Write(std::span<const std::uint8_t> bytes) override {
    auto lastProgress = Clock::now();
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.Get(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        lastProgress = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        throw SerialError(ErrnoText(errno));
      }
      const auto left = cWriteStallLimit - (Clock::now() - lastProgress);
      if (left <= Clock::duration::zero() || !WaitFor(POLLOUT, Clock::now() + left)) {
        throw SerialError("Write timeout");
      }
    }
  }

  std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds timeout) override {
    if (pos_ == len_ && !Fill(Clock::now() + timeout)) {
      return std::nullopt;
    }
    return buffer_[pos_++];
  }

  std::size_t Read(std::span<std::uint8_t> out, std::chrono::milliseconds total) override {
    const auto deadline = Clock::now() + total;
    std::size_t count = 0;
    while (count < out.size()) {
      if (pos_ == len_ && !Fill(deadline)) {
        break;
      }
      while (pos_ < len_ && count < out.size()) {
        out[count++] = buffer_[pos_++];
      }
    }
    return count;
  }

private:
  // Waits for the event until the deadline; false on time-out.
  // A signal to the tool ends the wait at once with Interrupted.
  bool WaitFor(short events, Clock::time_point deadline) {
    for (;;) {
      ThrowIfInterrupted();
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      std::array<pollfd, 2> pfds{pollfd{fd_.Get(), events, 0}, pollfd{InterruptFd(), POLLIN, 0}};
      const nfds_t count = pfds[1].fd >= 0 ? 2 : 1;
      const int ms = left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 60000)) : 0;
      const int rc = ::poll(pfds.data(), count, ms);
      if (rc < 0) {
        if (errno == EINTR) {
          continue;
        }
        throw SerialError(ErrnoText(errno));
      }
      ThrowIfInterrupted();
      const pollfd& pfd = pfds[0];
      if (pfd.revents != 0) {
        if ((pfd.revents & POLLNVAL) != 0) {
          throw SerialError(ErrnoText(EBADF));
        }
        return true;
      }
      if (Clock::now() >= deadline) {
        return false;
      }
    }
  }

  // Reads what is available into the buffer, waiting until the deadline for the first byte.
  bool Fill(Clock::time_point deadline) {
    pos_ = 0;
    len_ = 0;
    for (;;) {
      const ssize_t n = ::read(fd_.Get(), buffer_.data(), buffer_.size());
      if (n > 0) {
        len_ = static_cast<std::size_t>(n);
        return true;
      }
      if (n == 0) {
        // End of file: the other side of a pseudo-terminal is gone. Treat it like silence.
        ThrowIfInterrupted();
        if (Clock::now() >= deadline) {
          return false;
        }
        const auto pause = std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(10));
        ::usleep(static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(pause).count()));
        continue;
      }
      if (errno == EINTR) {
        continue;
      }
      if (errno == EIO) {
        // A pseudo-terminal whose other side has closed reports EIO; nothing can arrive.
        ThrowIfInterrupted();
        if (Clock::now() >= deadline) {
          return false;
        }
        const auto pause = std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(10));
        ::usleep(static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(pause).count()));
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        throw SerialError(ErrnoText(errno));
      }
      if (!WaitFor(POLLIN, deadline)) {
        return false;
      }
    }
  }

  FileDescriptor fd_;
  std::array<std::uint8_t, 512> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

} // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const SerialSettings& settings) {
  const speed_t speed = SpeedFor(settings.baudRate);
  FileDescriptor fd(::open(settings.name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) {
    throw SerialError(ErrnoText(errno));
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw SerialError("The port is in use by another program");
    }
    throw SerialError(ErrnoText(errno));
  }
  termios tio{};
  if (::tcgetattr(fd.Get(), &tio) != 0) {
    throw SerialError(ErrnoText(errno));
  }
  if (::ioctl(fd.Get(), TIOCEXCL) != 0 && !ModemLinesMissing(errno)) {
    throw SerialError(ErrnoText(errno));
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  if (settings.rtsCts) {
    tio.c_cflag |= CRTSCTS;
  }
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd.Get(), TCSANOW, &tio) != 0) {
    const int error = errno;
    ::ioctl(fd.Get(), TIOCNXCL);
    throw SerialError(ErrnoText(error));
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd.Get(), TIOCMBIS, &lines) != 0 && !ModemLinesMissing(errno)) {
    const int error = errno;
    ::ioctl(fd.Get(), TIOCNXCL);
    throw SerialError(ErrnoText(error));
  }
  ::tcflush(fd.Get(), TCIOFLUSH);
  return std::make_unique<PosixSerialPort>(fd.Release());
}

} // namespace zoldfu
