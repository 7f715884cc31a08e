#include "comm/LowLatency.h"

#include <sys/ioctl.h>

#include <system_error>
#include <utility>

#include "comm/SerialPortList.h"

#ifdef __linux__
#include <linux/serial.h>
#endif

namespace zol {

SerialFlagsIo SystemSerialFlags() {
#ifdef __linux__
  return {[](int fd) -> std::optional<int> {
            serial_struct info{};
            if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return std::nullopt;
            return info.flags;
          },
          [](int fd, int flags) {
            // Only the flags change: the rest of the settings go back as the driver gave them.
            serial_struct info{};
            if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return false;
            info.flags = flags;
            return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
          }};
#else
  return {[](int) -> std::optional<int> { return std::nullopt; }, [](int, int) { return false; }};
#endif
}

int LowLatencyFlag() {
#ifdef __linux__
  return ASYNC_LOW_LATENCY;
#else
  return 0;
#endif
}

LowLatencyGuard::LowLatencyGuard(int fd, const std::string& port, const std::filesystem::path& sysfsRoot,
                                 SerialFlagsIo io)
    : fd_(fd), io_(std::move(io)) {
  // A link such as /dev/serial/by-id/... names the tty by its target.
  std::error_code ec;
  const std::filesystem::path node = std::filesystem::canonical(port, ec);
  const std::string tty = ec ? port : node.string();
  if (LowLatencyFlag() == 0 || !IsDriverTty(sysfsRoot, tty, "ftdi_sio")) return;
  const auto flags = io_.get(fd_);
  if (!flags || (*flags & LowLatencyFlag()) != 0) return; // unreadable, or already on: nothing to undo
  if (io_.set(fd_, *flags | LowLatencyFlag())) oldFlags_ = flags;
}

LowLatencyGuard::~LowLatencyGuard() {
  if (oldFlags_) io_.set(fd_, *oldFlags_);
}

} // namespace zol
