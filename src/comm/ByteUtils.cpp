#include "comm/ByteUtils.h"

#include <array>

namespace zol {

namespace {

// CRC-8/MAXIM (1-Wire): polynomial 0x31 bit-reflected (0x8C), initial value 0, no final XOR.
// The table is built at compile time from the reflected polynomial.
constexpr std::array<std::uint8_t, 256> MakeCrc8MaximTable() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0x8Cu : crc >> 1;
    }
    table[i] = static_cast<std::uint8_t>(crc);
  }
  return table;
}

constexpr auto cCrc8MaximTable = MakeCrc8MaximTable();
static_assert(cCrc8MaximTable[1] == 0x5E && cCrc8MaximTable[2] == 0xBC && cCrc8MaximTable[3] == 0xE2 &&
              cCrc8MaximTable[4] == 0x61 && cCrc8MaximTable[5] == 0x3F && cCrc8MaximTable[6] == 0xDD &&
              cCrc8MaximTable[7] == 0x83);

} // namespace

std::uint8_t Crc8Maxim(std::span<const std::uint8_t> data) {
  std::uint8_t crc = 0;
  for (const std::uint8_t b : data) crc = cCrc8MaximTable[crc ^ b];
  return crc;
}

} // namespace zol
