#pragma once
// The two checksums of the KE link.
//   KeCrc16: CRC-16/X-25 (reflected 0x1021, init 0xFFFF, final XOR 0xFFFF); check value 0x906E.
//   KeCrc8:  reflected 0x07 (table poly 0xE0), init 0xFF, final XOR 0xFF; check value 0x2F.
// Both are table-driven and pure.
#include <cstdint>
#include <span>

namespace zol {

std::uint16_t KeCrc16(std::span<const std::uint8_t> data);
std::uint8_t KeCrc8(std::span<const std::uint8_t> data);

} // namespace zol
