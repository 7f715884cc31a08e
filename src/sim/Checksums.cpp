#include "sim/Checksums.h"

#include <array>

namespace zolsim {
namespace {

// Table for a reflected CRC of width 8 or 16 with the given reflected polynomial.
template <typename T>
constexpr std::array<T, 256> MakeReflectedTable(T poly) {
  std::array<T, 256> table{};
  // Entry i is the register after eight shifts starting from i; a 1 shifted out at the low end
  // folds the polynomial in.
  for (unsigned i = 0; i < 256; ++i) {
    T crc = static_cast<T>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1U) != 0 ? static_cast<T>((crc >> 1) ^ poly) : static_cast<T>(crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr auto cMaximTable = MakeReflectedTable<std::uint8_t>(0x8C);
constexpr auto cKe16Table = MakeReflectedTable<std::uint16_t>(0x8408);
constexpr auto cKe8Table = MakeReflectedTable<std::uint8_t>(0xE0);

static_assert(cMaximTable[1] == 0x5E && cMaximTable[7] == 0x83);
static_assert(cKe16Table[1] == 0x1189 && cKe16Table[7] == 0x74BF);
static_assert(cKe8Table[1] == 0x91 && cKe8Table[7] == 0x75);

} // namespace

std::uint8_t Crc8Maxim(std::span<const std::uint8_t> data) {
  std::uint8_t crc = 0;
  for (std::uint8_t b : data) crc = cMaximTable[crc ^ b];
  return crc;
}

std::uint16_t KeCrc16(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : data) {
    crc = static_cast<std::uint16_t>(cKe16Table[(crc ^ b) & 0xFFU] ^ (crc >> 8));
  }
  return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

std::uint8_t KeCrc8(std::span<const std::uint8_t> data) {
  std::uint8_t crc = 0xFF;
  for (std::uint8_t b : data) crc = cKe8Table[crc ^ b];
  return static_cast<std::uint8_t>(crc ^ 0xFF);
}

} // namespace zolsim
