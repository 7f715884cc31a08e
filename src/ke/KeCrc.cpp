#include "ke/KeCrc.h"

#include <array>

namespace zol {
namespace {

constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0x8408u : crc >> 1;
    }
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> MakeCrc8Table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      // For index 1 the register runs E0, 70, 38, 1C, 0E, 07, E3, 91, and the last is the value
      // asserted below.
      crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xE0u : crc >> 1;
    }
    table[i] = static_cast<std::uint8_t>(crc);
  }
  return table;
}

constexpr auto cCrc16Table = MakeCrc16Table();
constexpr auto cCrc8Table = MakeCrc8Table();

static_assert(cCrc16Table[1] == 0x1189 && cCrc16Table[2] == 0x2312 && cCrc16Table[7] == 0x74BF);
static_assert(cCrc8Table[1] == 0x91 && cCrc8Table[2] == 0xE3 && cCrc8Table[7] == 0x75);

} // namespace

std::uint16_t KeCrc16(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : data) {
    crc = static_cast<std::uint16_t>(cCrc16Table[(crc ^ b) & 0xFFu] ^ (crc >> 8));
  }
  return static_cast<std::uint16_t>(crc ^ 0xFFFFu);
}

std::uint8_t KeCrc8(std::span<const std::uint8_t> data) {
  std::uint8_t crc = 0xFF;
  for (std::uint8_t b : data) {
    crc = cCrc8Table[static_cast<std::uint8_t>(crc ^ b)];
  }
  return static_cast<std::uint8_t>(crc ^ 0xFFu);
}

} // namespace zol
