#pragma once
// KE link frames as the unit sees them. Byte 0 carries the type in bits 6..3; type 15 is a long
// frame (16-bit length low byte first, CRC-16/X-25 low byte first), every other type a short frame
// (8-bit length, 8-bit CRC). Encoders are pure functions; the decoder takes any chunking.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zolsim {

constexpr std::uint8_t cKeLongType = 15;

inline std::uint8_t KeFrameType(std::uint8_t byte0) { return static_cast<std::uint8_t>((byte0 >> 3) & 0x0F); }

std::vector<std::uint8_t> EncodeKeLong(std::span<const std::uint8_t> payload, std::uint8_t byte0 = 0x78);
std::vector<std::uint8_t> EncodeKeShort(std::uint8_t byte0, std::span<const std::uint8_t> payload);

struct KeFrame {
  std::vector<std::uint8_t> bytes; // the whole frame as framed
  bool crcOk = false;
  bool Long() const { return KeFrameType(bytes[0]) == cKeLongType; }
  std::span<const std::uint8_t> Payload() const {
    const std::size_t head = Long() ? 3 : 2;
    const std::size_t tail = Long() ? 2 : 1;
    return std::span(bytes).subspan(head, bytes.size() - head - tail);
  }
};

class KeDecoder {
public:
  // Largest long payload accepted; a bigger length is taken as line noise and the byte skipped.
  static constexpr std::size_t cMaxLongPayload = 4096;

  void Feed(std::span<const std::uint8_t> bytes, std::vector<KeFrame>& out);
  void Reset() { buf_.clear(); }
  bool Idle() const { return buf_.empty(); }

private:
  std::vector<std::uint8_t> buf_;
};

} // namespace zolsim
