#pragma once
// What the update run needs from a transport: open and close the line, send one image's init
// packet and firmware. SerialDfuTransport is the real one.
#include <cstdint>
#include <span>

namespace zoldfu {

class DfuTarget {
public:
  virtual ~DfuTarget() = default;
  DfuTarget() = default;
  DfuTarget(const DfuTarget&) = delete;
  DfuTarget& operator=(const DfuTarget&) = delete;

  virtual void open() = 0;
  virtual void close() = 0;
  virtual void sendInitPacket(std::span<const std::uint8_t> initPacket) = 0;
  virtual void sendFirmware(std::span<const std::uint8_t> firmware) = 0;
};

} // namespace zoldfu
