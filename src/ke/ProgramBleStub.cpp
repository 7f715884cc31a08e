// Placeholder for the BLE path until the DFU tool launcher is in place: it refuses every BLE
// update as a failure, never as a success.
#include <span>
#include <stdexcept>

#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "firmware/Catalogue.h"
#include "ke/KECommThread.h"

namespace zol {

void TKECommThread::ProgramBle(int index) {
  TBl3FileHeader header;
  std::uint32_t imageSize = 0;
  std::uint32_t packedSize = 0;
  std::span<const std::uint8_t> data;
  if (!GetFirmware(index, header, imageSize, packedSize, data)) {
    throw EZol(cEX_NO_IMAGE);
  }
  throw std::runtime_error("BLE update path not available");
}

} // namespace zol
