// Programming a WLAN module: the logger relays the line to the unit, which takes the stored zlib
// stream block by block together with its packed and unpacked sizes and unpacks it itself.
#include <algorithm>
#include <cstring>
#include <span>

#include "comm/ByteUtils.h"
#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "firmware/Catalogue.h"
#include "ke/KECommThread.h"
#include "ke/KeFrame.h"

namespace zol {
namespace {

constexpr std::size_t cPayloadOffset = 3; // payload of a long frame in FTxBuffer

// Stores value least significant byte first.
void PutLong(std::uint8_t* p, std::uint32_t value) { LongToBytes(value, p[3], p[2], p[1], p[0]); }

} // namespace

void TKECommThread::ProgramWlan(int index) {
  TBl3FileHeader header;
  std::uint32_t imageSize = 0;
  std::uint32_t packedSize = 0;
  std::span<const std::uint8_t> data;
  if (!GetFirmware(index, header, imageSize, packedSize, data)) {
    throw EZol(cEX_NO_IMAGE);
  }
  // The WLAN path sends a stored zlib stream; an entry without one (or a stored block shorter than
  // its packed size) cannot be sent, and is refused before the logger is touched.
  if (packedSize == 0 || data.size() < packedSize) {
    throw EZol(cEX_NO_IMAGE, "entry holds no packed image");
  }

  EnterTransparentMode();
  ReopenPort(cKeBaud);
  FRxPos = 0;
  WaitPowerOn();

  WlanBegin(imageSize, packedSize);
  AnnounceTransfer(); // the first data block follows
  std::uint32_t offset = 0;
  std::uint32_t remaining = packedSize;
  while (remaining > 0) {
    const std::uint32_t block = std::min(remaining, cWlanBlockSize);
    WlanData(offset, data.subspan(offset, block));
    offset += block;
    remaining -= block;
    SetProgress(static_cast<std::int32_t>(offset), static_cast<std::int32_t>(packedSize));
  }
  WlanEnd();
}

void TKECommThread::WlanBegin(std::uint32_t imageSize, std::uint32_t packedSize) {
  std::uint8_t* p = FTxBuffer.data() + cPayloadOffset;
  p[0] = cKeCmdWlanBegin;
  PutLong(p + 1, imageSize);
  PutLong(p + 5, packedSize);
  KeCommand(9);
}

void TKECommThread::WlanData(std::uint32_t offset, std::span<const std::uint8_t> block) {
  const std::size_t n = std::min<std::size_t>(block.size(), cWlanBlockSize);
  std::uint8_t* p = FTxBuffer.data() + cPayloadOffset;
  p[0] = cKeCmdWlanData;
  PutLong(p + 1, offset);
  std::memcpy(p + 5, block.data(), n);
  KeCommand(static_cast<std::uint16_t>(n + 5));
}

void TKECommThread::WlanEnd() {
  FTxBuffer[cPayloadOffset] = cKeCmdWlanEnd;
  KeCommand(1);
}

} // namespace zol
