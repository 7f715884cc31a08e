#pragma once
// Test access to the KE link of TKECommThread: a worker that is never started, whose port the
// test opens itself, with the link operations made callable.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "comm/SerialPort.h"
#include "ke/KECommThread.h"
#include "ke/KeFrame.h"

namespace zol::test {

class KeLinkProbe : public TKECommThread {
public:
  KeLinkProbe(INotificationTarget& target, const WorkerEnv& env) : TKECommThread(target, 7, "unused", env) {}

  bool Attach(const std::string& path) {
    FhPort.reset(); // the port is opened for exclusive use: close before opening again
    Result<SerialPortPtr> opened = OpenSerialPort(path, cKeBaud);
    if (opened) FhPort = std::move(*opened);
    FRxPos = 0;
    return FhPort != nullptr;
  }

  void UsePort(SerialPortPtr port) { FhPort = std::move(port); }

  // Reads and drops whatever waits on the line.
  void DrainInput() {
    std::array<std::uint8_t, 64> scratch{};
    while (FhPort && FhPort->ReadTimed(scratch).value_or(0) > 0) {
    }
  }

  using TKECommThread::KeCommand;
  using TKECommThread::ReceiveFrame;
  using TKECommThread::SendFrame;
  using TKECommThread::StartRxTimeout;
  using TKECommThread::WaitPowerOn;

  // Puts a long frame's payload into the transmit area (offset 3).
  void SetTxPayload(const std::vector<std::uint8_t>& payload) {
    std::copy(payload.begin(), payload.end(), FTxBuffer.begin() + 3);
  }
  std::vector<std::uint8_t> ReceivedFrame() const { return {FRxBuffer.begin(), FRxBuffer.begin() + FRxLength}; }
  std::int32_t RxPos() const { return FRxPos; }
  std::int32_t RxLength() const { return FRxLength; }
};

// A complete frame with the given byte 0 and payload.
inline std::vector<std::uint8_t> MakeFrame(std::uint8_t byte0, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> buf(payload.size() + 5);
  std::copy(payload.begin(), payload.end(), buf.begin() + static_cast<std::ptrdiff_t>(KeHeaderSize(byte0)));
  buf.resize(KeBuildFrame(buf, byte0, payload.size()));
  return buf;
}
inline std::vector<std::uint8_t> LongFrame(const std::vector<std::uint8_t>& payload) {
  return MakeFrame(0x78, payload);
}

} // namespace zol::test
