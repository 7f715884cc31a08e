// Windows side of the serial layer: the port opened exclusively through its device path, the line
// set up by one complete DCB, fixed driver queues and time-outs, DTR raised as the last step.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <limits>

#include "comm/SerialPort.h"
#include "platform/SystemError.h"
#include "platform/UniqueHandle.h"
#include "platform/Utf8.h"

namespace zol {

namespace {

constexpr DWORD cQueueSize = 1000;
constexpr char cUnusedChar = 0x20; // XON/XOFF and event characters are all off

DWORD ClampToDword(std::size_t n) {
  return n > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max() : static_cast<DWORD>(n);
}

class Win32SerialPort final : public ISerialPort {
public:
  explicit Win32SerialPort(HANDLE h) : h_(h) {}
  ~Win32SerialPort() override { ::CloseHandle(h_); }
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  std::optional<std::size_t> WriteTimed(std::span<const std::uint8_t> data) override {
    DWORD written = 0;
    if (!::WriteFile(h_, data.data(), ClampToDword(data.size()), &written, nullptr)) return std::nullopt;
    return written;
  }

  std::optional<std::size_t> ReadTimed(std::span<std::uint8_t> buf) override {
    DWORD got = 0;
    if (!::ReadFile(h_, buf.data(), ClampToDword(buf.size()), &got, nullptr)) return std::nullopt;
    return got;
  }

  bool ClearErrors() override {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(h_, &errors, &status) != 0; // errors and status are not used
  }

  bool Purge() override { return ::PurgeComm(h_, PURGE_RXCLEAR | PURGE_TXCLEAR) != 0; }

private:
  HANDLE h_;
};

// Raises or drops one modem line. A port without modem lines (a virtual COM port, or one that Wine
// maps to a pseudo-terminal) refuses the request with ERROR_NOT_SUPPORTED; that is not an error, the
// line simply does not exist. Any other failure is.
bool SetModemLine(HANDLE h, DWORD function) {
  if (::EscapeCommFunction(h, function)) return true;
  return ::GetLastError() == ERROR_NOT_SUPPORTED;
}

bool Configure(HANDLE h, std::uint32_t baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = baud;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
  dcb.XonLim = 0;
  dcb.XoffLim = 0;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = cUnusedChar;
  dcb.XoffChar = cUnusedChar;
  dcb.ErrorChar = cUnusedChar;
  dcb.EofChar = cUnusedChar;
  dcb.EvtChar = cUnusedChar;
  if (!::SetCommState(h, &dcb)) return false;

  if (!::SetupComm(h, cQueueSize, cQueueSize)) return false;

  // A read of n bytes returns when all are in or after 200 + n ms; a write gives up after n ms.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = 1;
  timeouts.ReadTotalTimeoutConstant = 200;
  timeouts.WriteTotalTimeoutMultiplier = 1;
  timeouts.WriteTotalTimeoutConstant = 0;
  if (!::SetCommTimeouts(h, &timeouts)) return false;

  return SetModemLine(h, SETDTR);
}

} // namespace

// The name is used as given: "\\.\" + name, no trimming, no case change. A name typed with a
// device prefix ("\\.\COM12", "\\?\COM12") is already a device path.
std::string SerialDevicePath(const std::string& name) {
  if (name.starts_with("\\\\.\\") || name.starts_with("\\\\?\\")) return name;
  return "\\\\.\\" + name;
}

std::string PortOpenFailureReason(unsigned long error) {
  switch (error) {
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
    return "in use by another program";
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return "no such port";
  default:
    return platform::SystemErrorText(error);
  }
}

Result<SerialPortPtr> OpenSerialPort(const std::string& name, std::uint32_t baud) {
  if (name.empty()) return Fail(PortOpenFailureReason(ERROR_FILE_NOT_FOUND), ERROR_FILE_NOT_FOUND);
  const std::string device = SerialDevicePath(name);
  // A name that was given its device prefix says which device was tried.
  const auto refuse = [&](const std::string& reason, DWORD err) {
    return Fail(device == name ? reason : device + ": " + reason, err);
  };
  std::wstring path;
  try {
    path = platform::WideFromUtf8(device);
  } catch (const platform::TextConversionError&) {
    return refuse(PortOpenFailureReason(ERROR_FILE_NOT_FOUND), ERROR_FILE_NOT_FOUND);
  }
  platform::UniqueHandle h(
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h) {
    const DWORD err = ::GetLastError();
    return refuse(PortOpenFailureReason(err), err);
  }
  if (!Configure(h.Get(), baud)) {
    const DWORD err = ::GetLastError();
    return refuse("cannot be set up: " + platform::SystemErrorText(err), err);
  }
  return SerialPortPtr(std::make_unique<Win32SerialPort>(h.Release()));
}

void CloseSerialPort(SerialPortPtr& port) { port.reset(); }

} // namespace zol
