#pragma once
// What the update run needs from a transport: open and close the line, send one image's init
// packet and firmware. SerialDfuTransport is the real one.
#include <cstdint>
#include <span>

namespace zoldfu {

class IDfuTarget {
public:
  virtual ~IDfuTarget() = default;
  IDfuTarget() = default;
  IDfuTarget(const IDfuTarget&) = delete;
  IDfuTarget& operator=(const IDfuTarget&) = delete;

  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void SendInitPacket(std::span<const std::uint8_t> initPacket) = 0;
  virtual void SendFirmware(std::span<const std::uint8_t> firmware) = 0;
};

} // namespace zoldfu
