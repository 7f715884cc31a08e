// Windows side of the serial port layer: CreateFileW without sharing (exclusive by nature), a DCB
// for 8N1 with DTR and RTS on (or RTS/CTS handshake), comm time-outs set per read, PurgeComm.
#include "dfu_tool/SerialPort.h"
#include "dfu_tool/WideText.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace zoldfu {

namespace {

[[noreturn]] void ThrowLastError() { throw SerialError(SystemErrorText(GetLastError())); }

std::wstring DevicePath(const std::string& name) {
  std::wstring wide;
  try {
    wide = WideFromUtf8(name);
  } catch (const TextError& e) {
    throw SerialError(std::string("Port name is not valid Unicode text: ") + e.what());
  }
  if (wide.rfind(L"\\\\.\\", 0) == 0) {
    return wide;
  }
  return L"\\\\.\\" + wide; // needed for COM10 and above
}

// Raises one modem line. A port without modem lines (a virtual COM port, or one that Wine maps to a
// pseudo-terminal) refuses with ERROR_NOT_SUPPORTED: the line does not exist, which is fine. Any
// other failure fails the open.
void SetModemLine(HANDLE handle, DWORD function) {
  if (!EscapeCommFunction(handle, function) && GetLastError() != ERROR_NOT_SUPPORTED) {
    ThrowLastError();
  }
}

// A write that does not complete within this time is reported as failed instead of blocking forever.
constexpr DWORD cWriteTimeoutMs = 10000;

class HandleGuard {
public:
  explicit HandleGuard(HANDLE handle) : handle_(handle) {}
  ~HandleGuard() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE Get() const { return handle_; }
  HANDLE Release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }

private:
  HANDLE handle_;
};

class Win32SerialPort final : public SerialPort {
public:
  explicit Win32SerialPort(HANDLE handle) : handle_(handle) {}

  void Write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20U));
      if (!WriteFile(handle_.Get(), bytes.data(), chunk, &written, nullptr)) {
        ThrowLastError();
      }
      if (written == 0) {
        throw SerialError("Write timeout");
      }
      bytes = bytes.subspan(written);
    }
  }

  std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds timeout) override {
    if (pos_ == len_) {
      SetReadTimeout(timeout);
      // Ask for what the driver has queued, or for one byte when nothing is: with these time-outs a
      // read returns as soon as its request is met, whereas a larger request may wait out the whole
      // time-out with bytes already there (so some drivers and Wine do).
      DWORD errors = 0;
      COMSTAT status{};
      DWORD want = 1;
      if (ClearCommError(handle_.Get(), &errors, &status) && status.cbInQue > 0) {
        want = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(buffer_.size()));
      }
      DWORD got = 0;
      if (!ReadFile(handle_.Get(), buffer_.data(), want, &got, nullptr)) {
        ThrowLastError();
      }
      pos_ = 0;
      len_ = got;
      if (got == 0) {
        return std::nullopt;
      }
    }
    return buffer_[pos_++];
  }

  std::size_t Read(std::span<std::uint8_t> out, std::chrono::milliseconds total) override {
    const auto deadline = std::chrono::steady_clock::now() + total;
    std::size_t count = 0;
    while (count < out.size()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 && pos_ == len_) {
        break;
      }
      const auto byte = ReadByte(std::max(left, std::chrono::milliseconds(0)));
      if (!byte) {
        break;
      }
      out[count++] = *byte;
    }
    return count;
  }

private:
  // Returns at once with what is there, or waits up to the time-out for the first byte.
  void SetReadTimeout(std::chrono::milliseconds timeout) {
    const DWORD ms = static_cast<DWORD>(std::max<long long>(timeout.count(), 1));
    if (ms == currentReadTimeout_) {
      return;
    }
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = ms;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = cWriteTimeoutMs;
    if (!SetCommTimeouts(handle_.Get(), &t)) {
      ThrowLastError();
    }
    currentReadTimeout_ = ms;
  }

  HandleGuard handle_;
  std::array<std::uint8_t, 512> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  DWORD currentReadTimeout_ = 0;
};

} // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const SerialSettings& settings) {
  HandleGuard handle(CreateFileW(DevicePath(settings.name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  if (handle.Get() == INVALID_HANDLE_VALUE) {
    ThrowLastError();
  }
  if (!SetupComm(handle.Get(), 4096, 4096)) {
    ThrowLastError();
  }
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!GetCommState(handle.Get(), &dcb)) {
    ThrowLastError();
  }
  dcb.BaudRate = settings.baudRate;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fOutxCtsFlow = settings.rtsCts ? TRUE : FALSE;
  dcb.fRtsControl = settings.rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  if (!SetCommState(handle.Get(), &dcb)) {
    ThrowLastError();
  }
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = MAXDWORD;
  t.ReadTotalTimeoutConstant = 1000;
  t.WriteTotalTimeoutConstant = cWriteTimeoutMs;
  if (!SetCommTimeouts(handle.Get(), &t)) {
    ThrowLastError();
  }
  SetModemLine(handle.Get(), SETDTR);
  if (!settings.rtsCts) {
    SetModemLine(handle.Get(), SETRTS);
  }
  PurgeComm(handle.Get(), PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  return std::make_unique<Win32SerialPort>(handle.Release());
}

} // namespace zoldfu
