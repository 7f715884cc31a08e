// POSIX side of the serial layer: a tty opened for exclusive use, raw 8N1 without flow control,
// DTR on and RTS off, reads and writes with the same time-out rules as the Windows side.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "comm/LowLatency.h"
#include "comm/SerialPort.h"
#include "platform/SystemError.h"

namespace zol {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::optional<speed_t> BaudConstant(std::uint32_t baud) {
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
#ifdef B460800
  case 460800:
    return B460800;
#endif
#ifdef B921600
  case 921600:
    return B921600;
#endif
  default:
    return std::nullopt;
  }
}

int RemainingMs(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

// Sets or clears one modem line. A pseudo-terminal (and some USB adapters) has no modem lines and
// refuses the request with ENOTTY or EINVAL; that is not an error for us, the line simply does not
// exist. Any other failure is.
bool SetModemLine(int fd, int line, bool on) {
  int bits = line;
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

class PosixSerialPort final : public ISerialPort {
public:
  // An FTDI adapter's port gets its low-latency flag for as long as it is open.
  PosixSerialPort(int fd, const std::string& path) : fd_(fd), lowLatency_(std::in_place, fd, path) {}
  ~PosixSerialPort() override {
    lowLatency_.reset(); // the adapter's old flags back while the descriptor is still open
    // Give up the exclusive claim explicitly: on a tty that stays open elsewhere (a pseudo-terminal
    // whose master lives on) the flag would otherwise outlast our descriptor and lock out the next
    // open. The flock goes with the descriptor.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  std::optional<std::size_t> WriteTimed(std::span<const std::uint8_t> data) override {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(data.size());
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t put = ::write(fd_, data.data() + done, data.size() - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
      // Output queue full: wait for room within the budget of 1 ms per byte.
      const int ms = RemainingMs(deadline);
      if (ms == 0) break;
      pollfd pfd{fd_, POLLOUT, 0};
      const int rc = ::poll(&pfd, 1, ms);
      if (rc < 0 && errno != EINTR) return std::nullopt;
      if (rc > 0 && (pfd.revents & (POLLERR | POLLNVAL)) != 0) return std::nullopt;
    }
    return done;
  }

  std::optional<std::size_t> ReadTimed(std::span<std::uint8_t> buf) override {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(200 + buf.size());
    std::size_t got = 0;
    bool readable = false; // poll said "readable" since the last read
    while (got < buf.size()) {
      const ssize_t n = ::read(fd_, buf.data() + got, buf.size() - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        readable = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
      // Readable but nothing to read is end of file: the line was hung up.
      if (n == 0 && readable) return std::nullopt;
      // Nothing there yet (0 with VMIN 0, or EAGAIN): wait for data until the deadline.
      const int ms = RemainingMs(deadline);
      if (ms == 0) break;
      pollfd pfd{fd_, POLLIN, 0};
      const int rc = ::poll(&pfd, 1, ms);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (rc > 0) {
        // Hang-up or error with nothing left to read: the device is gone.
        if ((pfd.revents & POLLIN) == 0) return std::nullopt;
        readable = true;
      }
    }
    return got;
  }

  bool ClearErrors() override {
    // Nothing is latched on a POSIX tty; the call only confirms that the descriptor is still valid.
    return ::fcntl(fd_, F_GETFD) != -1;
  }

  // Drops unread input only. A write here returns once the bytes are queued in the kernel, not
  // once they are on the line, so flushing the output queue as well would throw away frames that
  // WriteTimed already reported as written (the wake-up frames sent back to back, for one).
  bool Purge() override { return ::tcflush(fd_, TCIFLUSH) == 0; }

private:
  int fd_;
  std::optional<LowLatencyGuard> lowLatency_;
};

// Applies the line configuration; false at the first step that fails. `exclusive` tells whether
// this descriptor set TIOCEXCL (and must clear it again when it gives up).
bool Configure(int fd, speed_t speed, bool& exclusive) {
  // Exclusive use: the advisory lock keeps out every other opener that also locks (this program,
  // the DFU tool, root included); TIOCEXCL keeps out everyone else except root.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (::ioctl(fd, TIOCEXCL) != 0) return false;
  exclusive = true;

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
  tio.c_iflag |= IGNBRK;
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetspeed(&tio, speed) != 0) return false;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return false;

  // Modem lines last: RTS off, then DTR on.
  if (!SetModemLine(fd, TIOCM_RTS, false)) return false;
  return SetModemLine(fd, TIOCM_DTR, true);
}

} // namespace

std::string SerialDevicePath(const std::string& name) {
  return !name.empty() && name.front() == '/' ? name : "/dev/" + name;
}

namespace {

// Why a port could not be opened, in the words the command line passes on.
std::string PortOpenFailureReason(int error) {
  switch (error) {
  case ENOENT:
  case ENXIO:
  case ENODEV:
    return "no such port";
  case EBUSY:
    return "in use by another program";
  case EACCES:
  case EPERM:
    return "no permission to open it";
  default:
    return platform::SystemErrorText(error);
  }
}

} // namespace

Result<SerialPortPtr> OpenSerialPort(const std::string& name, std::uint32_t baud) {
  const auto speed = BaudConstant(baud);
  if (!speed) return Fail("cannot run at " + std::to_string(baud) + " baud");
  if (name.empty() || name.find('\0') != std::string::npos) return Fail("no such port");
  const std::string path = SerialDevicePath(name);
  // A name that was taken below /dev says where it was looked for.
  const auto refuse = [&](const std::string& reason, int err) {
    return Fail(path == name ? reason : path + ": " + reason, static_cast<std::uint32_t>(err));
  };

  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return refuse(PortOpenFailureReason(err), err);
  }
  if (!::isatty(fd)) {
    ::close(fd);
    return refuse("is no serial port", ENOTTY);
  }
  bool exclusive = false;
  if (!Configure(fd, *speed, exclusive)) {
    const int err = errno;
    // Clear TIOCEXCL only if we set it: when the lock failed, the flag belongs to the holder.
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    // The advisory lock of another opener (another updater, the DFU tool) refuses with EWOULDBLOCK.
    return refuse(
        err == EWOULDBLOCK ? "in use by another program" : "cannot be set up: " + platform::SystemErrorText(err), err);
  }
  return SerialPortPtr(std::make_unique<PosixSerialPort>(fd, path));
}

void CloseSerialPort(SerialPortPtr& port) { port.reset(); }

} // namespace zol
