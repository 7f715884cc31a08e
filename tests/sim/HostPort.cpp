#include "HostPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zolsim::test {

HostPort::HostPort(const std::string& path, std::uint32_t baud) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  termios tio{};
  ::tcgetattr(fd_, &tio);
  ::cfmakeraw(&tio);
  // A baud other than 57600, 115200 or 19200 falls through to 9600 without an error.
  const speed_t speed = baud == 57600 ? B57600 : baud == 115200 ? B115200 : baud == 19200 ? B19200 : B9600;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) throw std::runtime_error(std::string("tcsetattr: ") + std::strerror(errno));
}

HostPort::~HostPort() {
  if (fd_ >= 0) ::close(fd_);
}

void HostPort::Write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> HostPort::Read(std::size_t n, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.size() < n) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buf[4096];
    const ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

std::vector<std::uint8_t> HostPort::ReadKeFrame(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  std::vector<std::uint8_t> f = Read(2, left());
  if (f.size() < 2) return {};
  std::size_t rest = 0;
  // Type bits of 15 mean a long frame with a two-byte length, low byte first, and a two-byte CRC:
  // 78 01 00 0D 7A C2 leaves rest = 1 + 2. Otherwise one length byte and one CRC byte: 08 00 FE
  // leaves rest = 0 + 1. The CRC is returned unchecked.
  if (((f[0] >> 3) & 0x0F) == 15) {
    const auto hi = Read(1, left());
    if (hi.empty()) return {};
    f.push_back(hi[0]);
    rest = (f[1] | (static_cast<std::size_t>(f[2]) << 8)) + 2;
  } else {
    rest = static_cast<std::size_t>(f[1]) + 1;
  }
  const auto tail = Read(rest, left());
  if (tail.size() < rest) return {};
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

Bytes HexToBytes(const std::string& hex) {
  Bytes out;
  int nibbles = 0;
  unsigned v = 0;
  for (char c : hex) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    // Separators are skipped even between the two digits of a byte; an odd last digit is dropped.
    if (d < 0) continue;
    v = (v << 4) | static_cast<unsigned>(d);
    if (++nibbles == 2) {
      out.push_back(static_cast<std::uint8_t>(v));
      nibbles = 0;
      v = 0;
    }
  }
  return out;
}

} // namespace zolsim::test
