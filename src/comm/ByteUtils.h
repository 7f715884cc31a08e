/*
 * Splits integers into bytes, joins two bytes into a word, and declares the checksum over a byte
 * range.
 */
#pragma once
// Byte packing and the logger frame's CRC-8/MAXIM.
#include <cstddef>
#include <cstdint>
#include <span>

namespace zol {

std::uint8_t Crc8Maxim(std::span<const std::uint8_t> data);
inline std::uint8_t Crc8Maxim(const std::uint8_t* p, std::uint16_t count) {
  return Crc8Maxim(std::span<const std::uint8_t>(p, count));
}

// For example, 0x12 and 0x34 give 18 * 256 + 52 = 4660, which is 0x1234.
constexpr std::uint16_t BytesToWord(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(high * 256u + low);
}
constexpr void WordToBytes(std::uint16_t value, std::uint8_t& high, std::uint8_t& low) {
  high = static_cast<std::uint8_t>(value >> 8);
  low = static_cast<std::uint8_t>(value & 0xFFu);
}
// Bits 31..24, 23..16, 15..8, 7..0 into b3, b2, b1, b0 in that order.
constexpr void LongToBytes(std::uint32_t value, std::uint8_t& b31, std::uint8_t& b23, std::uint8_t& b15,
                           std::uint8_t& b7) {
  b31 = static_cast<std::uint8_t>(value >> 24);
  // The cast keeps the low eight bits: 0x12345678 shifted by 16 is 0x1234, stored as 0x34.
  b23 = static_cast<std::uint8_t>(value >> 16);
  b15 = static_cast<std::uint8_t>(value >> 8);
  b7 = static_cast<std::uint8_t>(value);
}

} // namespace zol
