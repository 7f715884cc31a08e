#include "sim/KeFrames.h"

#include "sim/Checksums.h"

namespace zolsim {

std::vector<std::uint8_t> EncodeKeLong(std::span<const std::uint8_t> payload, std::uint8_t byte0) {
  std::vector<std::uint8_t> f;
  f.reserve(payload.size() + 5);
  f.push_back(byte0);
  // The length is two bytes, low byte first: 300 goes out as 2C 01. The CRC then covers the first
  // byte and the length as well as the payload.
  f.push_back(static_cast<std::uint8_t>(payload.size()));
  f.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  f.insert(f.end(), payload.begin(), payload.end());
  const std::uint16_t crc = KeCrc16(f);
  f.push_back(static_cast<std::uint8_t>(crc));
  f.push_back(static_cast<std::uint8_t>(crc >> 8));
  return f;
}

std::vector<std::uint8_t> EncodeKeShort(std::uint8_t byte0, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> f;
  f.reserve(payload.size() + 3);
  f.push_back(byte0);
  // One length byte, so a short payload can hold at most 255 bytes.
  f.push_back(static_cast<std::uint8_t>(payload.size()));
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(KeCrc8(f));
  return f;
}

void KeDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<KeFrame>& out) {
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  std::size_t start = 0;
  for (;;) {
    const std::size_t avail = buf_.size() - start;
    if (avail < 2) break;
    const bool isLong = KeFrameType(buf_[start]) == cKeLongType;
    std::size_t total = 0;
    if (isLong) {
      if (avail < 3) break;
      const std::size_t n = buf_[start + 1] | (static_cast<std::size_t>(buf_[start + 2]) << 8);
      if (n > cMaxLongPayload) {
        ++start; // not a frame start we can believe
        continue;
      }
      total = n + 5;
    } else {
      total = static_cast<std::size_t>(buf_[start + 1]) + 3;
    }
    if (avail < total) break;
    KeFrame f;
    f.bytes.assign(buf_.begin() + static_cast<std::ptrdiff_t>(start),
                   buf_.begin() + static_cast<std::ptrdiff_t>(start + total));
    const auto body = std::span<const std::uint8_t>(f.bytes);
    if (isLong) {
      const std::uint16_t got = static_cast<std::uint16_t>(f.bytes[total - 2] | (f.bytes[total - 1] << 8));
      f.crcOk = KeCrc16(body.first(total - 2)) == got;
    } else {
      f.crcOk = KeCrc8(body.first(total - 1)) == f.bytes[total - 1];
    }
    out.push_back(std::move(f));
    start += total;
  }
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start));
}

} // namespace zolsim
