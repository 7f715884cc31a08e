#pragma once
// What the simulated unit has gone through, as written to the state report for tests.
#include <cstdint>
#include <string>
#include <vector>

namespace zolsim {

struct UnitState {
  std::string unit;              // "wlan", "ble" or "none"
  bool programmed = false;       // a verified image was taken over and the unit restarted with it
  std::uint64_t imageBytes = 0;  // bytes of the image received (wlan: inflated, ble: application)
  std::uint64_t packedBytes = 0; // wlan: bytes of the packed stream received in data blocks
  std::string imageSha256;       // hex SHA-256 of those image bytes
  std::uint16_t version = 0;     // firmware version the unit reports now
  std::uint32_t blocks = 0;      // wlan data blocks received in the current transfer
  bool endReceived = false;      // wlan end command received
  std::uint32_t transparentEntries = 0;
  std::vector<std::string> errors; // protocol violations seen, in order
};

} // namespace zolsim
