#pragma once
// The three checksums the simulated devices check and produce. The simulator keeps its own copies
// (it shares no code with the updater) so that a fault on either side shows up on the line.
#include <cstdint>
#include <span>

namespace zolsim {

// Dallas/Maxim 1-Wire CRC-8 (reflected 0x31, init 0, no final XOR); protects logger command frames.
std::uint8_t Crc8Maxim(std::span<const std::uint8_t> data);
// CRC-16/X-25 (reflected 0x1021, init 0xFFFF, final XOR 0xFFFF); protects long KE frames.
std::uint16_t KeCrc16(std::span<const std::uint8_t> data);
// Reflected 0x07, init 0xFF, final XOR 0xFF; protects short KE frames.
std::uint8_t KeCrc8(std::span<const std::uint8_t> data);

} // namespace zolsim
