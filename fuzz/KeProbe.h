#pragma once
// A KE worker that is never started: the fuzz targets give it a port and call its link operations
// directly.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "comm/SerialPort.h"
#include "ke/KECommThread.h"
#include "ke/KeCrc.h"
#include "ke/KeFrame.h"

namespace zol::fuzz {

class KeProbe : public TKECommThread {
public:
  KeProbe(INotificationTarget& target, const WorkerEnv& env) : TKECommThread(target, 7, "fuzz", env) {}

  void UsePort(SerialPortPtr port) {
    FhPort = std::move(port);
    FRxPos = 0;
  }

  using TKECommThread::ConsoleAppComplete;
  using TKECommThread::ConsoleAppWork;
  using TKECommThread::KeCommand;
  using TKECommThread::ReceiveFrame;
  using TKECommThread::StartRxTimeout;
  using TKECommThread::WaitPowerOn;

  // Installs a line filter as the DFU tool's run does, for the duration of fn.
  template <class Fn>
  void WithOutFilter(OutFilter& filter, Fn fn) {
    fOutFilter = &filter;
    try {
      fn();
    } catch (...) {
      fOutFilter = nullptr;
      throw;
    }
    fOutFilter = nullptr;
  }
  void HandleLine(const std::string& line) { OutFilterLineEnd(line); }
  std::int32_t Progress() const { return FnProgres; }

  void SetTxPayload(std::span<const std::uint8_t> payload) {
    std::copy(payload.begin(), payload.end(), FTxBuffer.begin() + 3);
  }
  std::span<const std::uint8_t> Received() const { return {FRxBuffer.data(), static_cast<std::size_t>(FRxLength)}; }
  std::int32_t RxPos() const { return FRxPos; }
  std::int32_t RxLength() const { return FRxLength; }
  std::int32_t RxDataLength() const { return FRxDataLength; }
};

// Gives every complete frame in the stream its correct checksum, so that a mutated stream still
// reaches what lies behind the check. A trailing incomplete frame stays as it is.
inline void FixFrameChecksums(std::vector<std::uint8_t>& stream) {
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t header = KeHeaderSize(stream[at]);
    if (at + header > stream.size()) break;
    const std::size_t length = KeFrameLength(std::span<const std::uint8_t>(stream.data() + at, header));
    if (at + length > stream.size()) break;
    const std::span<std::uint8_t> frame(stream.data() + at, length);
    if (KeIsLongFrame(frame[0])) {
      const std::uint16_t crc = KeCrc16(frame.first(length - 2));
      frame[length - 2] = static_cast<std::uint8_t>(crc & 0xFFu);
      frame[length - 1] = static_cast<std::uint8_t>(crc >> 8);
    } else {
      frame[length - 1] = KeCrc8(frame.first(length - 1));
    }
    at += length;
  }
}

} // namespace zol::fuzz
