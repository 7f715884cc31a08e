#pragma once
// POSIX: the low-latency flag of an FTDI adapter's port. The adapter holds every answer from the
// logger or the unit up to its latency timer (16 ms by default) before passing it on; with the
// flag set, the ftdi_sio driver runs the timer at 1 ms. Unprivileged users may set it. The port's
// old flags come back when the port is closed, so the next program finds the adapter as it was.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zol {

// The two calls on the port's descriptor; tests see them without an adapter.
struct SerialFlagsIo {
  std::function<std::optional<int>(int fd)> get; // the serial flags; nothing when the call failed
  std::function<bool(int fd, int flags)> set;    // false when the call failed
};

// TIOCGSERIAL and TIOCSSERIAL.
SerialFlagsIo SystemSerialFlags();

// The low-latency bit of the serial flags (ASYNC_LOW_LATENCY).
int LowLatencyFlag();

// Sets the low-latency flag on `fd` when the tty behind `port` (a device path; a link is followed)
// is bound to ftdi_sio under sysfsRoot, and puts the old flags back when it goes. Any failure
// leaves the port as it was and is no error: a pseudo-terminal or another driver is simply left
// alone. The descriptor must stay open while this lives.
class LowLatencyGuard {
public:
  LowLatencyGuard(int fd, const std::string& port, const std::filesystem::path& sysfsRoot = "/sys",
                  SerialFlagsIo io = SystemSerialFlags());
  ~LowLatencyGuard();
  LowLatencyGuard(const LowLatencyGuard&) = delete;
  LowLatencyGuard& operator=(const LowLatencyGuard&) = delete;

  // True when the flag was set here (and will be restored).
  bool Changed() const { return oldFlags_.has_value(); }

private:
  int fd_;
  SerialFlagsIo io_;
  std::optional<int> oldFlags_;
};

} // namespace zol
