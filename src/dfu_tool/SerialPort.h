#pragma once
// The tool's own serial port layer: open a port by name with 8N1 framing, DTR and RTS asserted and
// exclusive access, then write whole buffers and read with a time-out. One implementation per
// platform (SerialPortPosix.cpp, SerialPortWin32.cpp).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace zoldfu {

struct SerialSettings {
  std::string name;
  std::uint32_t baudRate = 115200;
  bool rtsCts = false; // hardware flow control
};

// A failure of the port layer; the message is the layer's description (the system's error text).
class SerialError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class SerialPort {
public:
  virtual ~SerialPort() = default;
  SerialPort() = default;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Writes every byte. A write that makes no headway for a long time fails rather than hanging.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  // Waits at most `timeout` for one byte; nothing when none arrived in time.
  virtual std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds timeout) = 0;
  // Reads up to buffer.size() bytes, waiting at most `total` in all; returns the count read.
  virtual std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds total) = 0;
};

// Opens and configures the port; input and output buffers are cleared. Throws SerialError.
std::unique_ptr<SerialPort> OpenSerialPort(const SerialSettings& settings);

} // namespace zoldfu
