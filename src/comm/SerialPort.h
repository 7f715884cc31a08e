#pragma once
// The worker's serial layer: open a port by name with the one fixed line configuration (8N1, no
// flow control, DTR on, RTS off, exclusive use), timed reads and writes, error clearing and purge.
// A null SerialPortPtr stands for the invalid handle. POSIX and Win32 sides live in
// SerialPortPosix.cpp and SerialPortWin32.cpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/Result.h"

namespace zol {

class ISerialPort {
public:
  virtual ~ISerialPort() = default;
  // Writes data; gives up after data.size() milliseconds. Returns the count written (a short count
  // is possible), or nullopt when the call itself failed.
  virtual std::optional<std::size_t> WriteTimed(std::span<const std::uint8_t> data) = 0;
  // Reads up to buf.size() bytes: returns as soon as all have arrived, or after at most
  // 200 + buf.size() milliseconds with however many arrived (possibly none). nullopt when the call
  // itself failed.
  virtual std::optional<std::size_t> ReadTimed(std::span<std::uint8_t> buf) = 0;
  // Clears the line's error state (ClearCommError). False when the call failed.
  virtual bool ClearErrors() = 0;
  // Drops unread input and unsent output (PurgeComm RX and TX). False when the call failed.
  // POSIX drops input only: there a write counts bytes as written once they are queued, and
  // discarding that queue would lose bytes the caller was told went out.
  virtual bool Purge() = 0;
};

using SerialPortPtr = std::unique_ptr<ISerialPort>;

// The device that a port name stands for. POSIX: a name starting with '/' is the device path, any
// other name gets "/dev/" in front ("ttyUSB0", "pts/3"). Windows: "\\.\" + name ("\\.\COM3").
// Everything that opens a port by the user's name goes through this, so that the worker and the
// DFU tool it starts open the same device.
std::string SerialDevicePath(const std::string& name);

// Opens and configures the port SerialDevicePath(name). On a failure nothing is left open, and the
// reason is in the words the command line passes on ("no such port", "in use by another program",
// "no permission to open it", ...), after the device path that was tried where that is not the
// name given ("/dev/ttyUSB0: no such port" for "ttyUSB0").
Result<SerialPortPtr> OpenSerialPort(const std::string& name, std::uint32_t baud);
#ifdef _WIN32
// Why CreateFileW refused a port, in words for the user: "in use by another program" for access
// denied and sharing violations, "no such port" for a name that names nothing, else the system's
// text.
std::string PortOpenFailureReason(unsigned long error);
#endif

// Closes the port if open and leaves the pointer null.
void CloseSerialPort(SerialPortPtr& port);

// How a worker opens ports; tests substitute a failing or recording opener.
// A successful open that gives no port (a test's opener returning null) counts as a failure.
using SerialOpener = std::function<Result<SerialPortPtr>(const std::string& name, std::uint32_t baud)>;

} // namespace zol
