#pragma once
// Frames of the KE link, as pure functions over byte buffers (no I/O).
//
// Byte 0 carries the frame type in bits 6..3. Type 15 is a long frame:
//   byte0, length N (2 bytes, low first), N payload bytes, KeCrc16 of all before it (low first).
// Every other type is a short frame:
//   byte0, length N (1 byte), N payload bytes, KeCrc8 of all before it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace zol {

inline constexpr std::uint8_t cKeLongFrameType = 15;
inline constexpr std::uint8_t cKePowerOnFrameType = 1;
inline constexpr std::size_t cKeLongMaxPayload = 1500; // most payload a long frame is sent with
inline constexpr std::size_t cKeShortMaxPayload = 100; // most payload a short frame is sent with
inline constexpr std::size_t cKeLongOverhead = 5;      // byte0 + 2 length + 2 CRC
inline constexpr std::size_t cKeShortOverhead = 3;     // byte0 + 1 length + 1 CRC

constexpr std::uint8_t KeFrameType(std::uint8_t byte0) { return static_cast<std::uint8_t>((byte0 >> 3) & 0x0Fu); }
constexpr bool KeIsLongFrame(std::uint8_t byte0) { return KeFrameType(byte0) == cKeLongFrameType; }
constexpr std::uint8_t KeTypeToByte0(std::uint8_t type) { return static_cast<std::uint8_t>(type * 8u); }
// Bytes before the payload: 3 for a long frame, 2 for a short one.
constexpr std::size_t KeHeaderSize(std::uint8_t byte0) { return KeIsLongFrame(byte0) ? 3 : 2; }

// Completes a frame in buf whose payload already stands after the header (offset 3 for a long,
// 2 for a short frame): writes byte0, the length and the checksum. Returns the frame's total length.
// A payload above 1500 (long) or 100 (short) bytes, or one that buf cannot hold with header and
// checksum, is a programming error: std::length_error, nothing written (a cut frame would carry
// other bytes than the caller meant to send).
std::size_t KeBuildFrame(std::span<std::uint8_t> buf, std::uint8_t byte0, std::size_t payloadLength);

// Payload length announced by a frame header (buf must hold KeHeaderSize(buf[0]) bytes).
std::size_t KePayloadLength(std::span<const std::uint8_t> header);
// Total frame length announced by a frame header (payload plus overhead).
std::size_t KeFrameLength(std::span<const std::uint8_t> header);

// True when frame is exactly one complete frame (its length matches its header) whose checksum
// matches.
bool KeCheckFrame(std::span<const std::uint8_t> frame);

} // namespace zol
