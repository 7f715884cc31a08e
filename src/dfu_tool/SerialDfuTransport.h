#pragma once
// Host side of the serial DFU protocol: SLIP-framed requests and responses, the init packet as a
// command object and the image as data objects, each checked by CRC-32 and executed, with resumption
// of objects that an interrupted run left on the target.
#include "dfu_tool/DfuProtocol.h"
#include "dfu_tool/DfuTarget.h"
#include "dfu_tool/SerialPort.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zoldfu {

struct TransportSettings {
  std::string port;
  std::uint32_t baudRate = 115200;
  bool flowControl = true;
  std::uint16_t prn = 0; // packet receipt notification interval, 0 = off
  bool pingOnOpen = true;
  std::chrono::milliseconds readTimeout{1000};
  // Every byte that arrives starts a new read time-out, so a line that keeps sending without ever
  // completing a frame (noise, a target stuck in sending) would keep one response read going for
  // ever. Responses are a few bytes long; after this many bytes without a complete frame the read
  // ends as "no response".
  std::size_t maxResponseBytes = 64 * 1024;
};

// Link to the MSD note cited by the messages about a target that stopped answering.
inline constexpr const char* cMsdNoteLink = "https://example.org/notes/debug-probe-mass-storage-off";

class SerialDfuTransport final : public IDfuTarget {
public:
  enum class Event { Progress = 1 };
  using Callback = std::function<void(std::uint64_t)>;
  using PortOpener = std::function<std::unique_ptr<SerialPort>(const SerialSettings&)>;

  explicit SerialDfuTransport(TransportSettings settings, PortOpener opener = OpenSerialPort);
  ~SerialDfuTransport() override;

  void RegisterCallback(Event event, Callback callback);

  void Open() override;
  void Close() override;
  void SendInitPacket(std::span<const std::uint8_t> initPacket) override;
  void SendFirmware(std::span<const std::uint8_t> firmware) override;

  std::uint16_t Mtu() const { return mtu_; }

private:
  struct Selected {
    std::uint32_t maxSize;
    std::uint32_t offset;
    std::uint32_t crc;
  };

  void Send(std::span<const std::uint8_t> requestBytes);
  std::optional<std::vector<std::uint8_t>> ReadFrame();
  // Sends a request and checks its response; nothing when no response came.
  std::optional<std::vector<std::uint8_t>> Transact(OpCode op, std::span<const std::uint8_t> requestBytes);
  std::vector<std::uint8_t> TransactNeeded(OpCode op, std::span<const std::uint8_t> requestBytes);

  bool Ping();
  void SetPrn();
  void ReadMtu();
  Selected SelectObject(ObjectType type);
  void CreateObject(ObjectType type, std::uint32_t size);
  void Execute();
  std::uint32_t StreamData(std::span<const std::uint8_t> data, std::uint32_t crc, std::uint32_t offset);
  void ValidateChecksum(std::span<const std::uint8_t> payload, std::uint32_t crc, std::uint32_t offset);
  void FireProgress(std::uint64_t bytes);

  TransportSettings settings_;
  PortOpener opener_;
  std::unique_ptr<SerialPort> port_;
  std::uint8_t pingId_ = 0;
  std::uint16_t mtu_ = 0;
  std::map<Event, std::vector<Callback>> callbacks_;
};

} // namespace zoldfu
