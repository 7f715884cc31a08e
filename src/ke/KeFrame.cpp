/*
 * Lays out, measures and checks KE frames in place, in buffers the caller owns. Byte 0 alone picks
 * the long or the short layout in each function. Building caps the payload, while reading takes
 * the length field as it stands, so a receiver must compare the announced length with its own
 * buffer.
 */
#include "ke/KeFrame.h"

#include <stdexcept>
#include <string>

#include "ke/KeCrc.h"

namespace zol {

std::size_t KeBuildFrame(std::span<std::uint8_t> buf, std::uint8_t byte0, std::size_t payloadLength) {
  const bool isLong = KeIsLongFrame(byte0);
  const std::size_t overhead = isLong ? cKeLongOverhead : cKeShortOverhead;
  const std::size_t cap = isLong ? cKeLongMaxPayload : cKeShortMaxPayload;
  // The size test against overhead comes first, because buf.size() - overhead would wrap round for
  // a smaller buffer.
  if (payloadLength > cap || buf.size() < overhead || payloadLength > buf.size() - overhead) {
    throw std::length_error("KE frame payload of " + std::to_string(payloadLength) + " bytes does not fit (limit " +
                            std::to_string(cap) + ", buffer " + std::to_string(buf.size()) + " bytes)");
  }
  const std::size_t n = payloadLength;

  buf[0] = byte0;
  if (isLong) {
    buf[1] = static_cast<std::uint8_t>(n & 0xFFu);
    buf[2] = static_cast<std::uint8_t>(n >> 8);
    // The checksum comes last since it covers byte 0 and the length too. With n = 300 the length
    // bytes are 2C 01, the CRC covers 303 bytes and the total is 305.
    const std::uint16_t crc = KeCrc16(buf.first(n + 3));
    buf[n + 3] = static_cast<std::uint8_t>(crc & 0xFFu);
    buf[n + 4] = static_cast<std::uint8_t>(crc >> 8);
  } else {
    buf[1] = static_cast<std::uint8_t>(n);
    buf[n + 2] = KeCrc8(buf.first(n + 2));
  }
  return n + overhead;
}

std::size_t KePayloadLength(std::span<const std::uint8_t> header) {
  if (KeIsLongFrame(header[0])) {
    return static_cast<std::size_t>(header[1]) + static_cast<std::size_t>(header[2]) * 256u;
  }
  return header[1];
}

std::size_t KeFrameLength(std::span<const std::uint8_t> header) {
  return KePayloadLength(header) + (KeIsLongFrame(header[0]) ? cKeLongOverhead : cKeShortOverhead);
}

bool KeCheckFrame(std::span<const std::uint8_t> frame) {
  // The order matters: frame[0] needs a non-empty frame, and KeFrameLength reads the whole header.
  if (frame.empty() || frame.size() < KeHeaderSize(frame[0]) || frame.size() != KeFrameLength(frame)) {
    return false;
  }
  if (KeIsLongFrame(frame[0])) {
    const std::size_t body = frame.size() - 2;
    const auto expected = static_cast<std::uint16_t>(frame[body] | (frame[body + 1] << 8));
    return KeCrc16(frame.first(body)) == expected;
  }
  return KeCrc8(frame.first(frame.size() - 1)) == frame.back();
}

} // namespace zol
