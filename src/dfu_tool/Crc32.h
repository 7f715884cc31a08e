#pragma once
// CRC-32 (ISO-HDLC, as zlib computes it) over byte spans, continued from an earlier value so that
// the CRC of an object can be built piece by piece as its packets are sent.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <span>

namespace zoldfu {

inline std::uint32_t Crc32Continue(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  uLong value = crc;
  while (!bytes.empty()) {
    // zlib takes a uInt length; feed very large spans in pieces.
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1U << 30U);
    value = ::crc32(value, bytes.data(), static_cast<uInt>(piece));
    bytes = bytes.subspan(piece);
  }
  return static_cast<std::uint32_t>(value);
}

inline std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes) { return Crc32Continue(0, bytes); }

} // namespace zoldfu
