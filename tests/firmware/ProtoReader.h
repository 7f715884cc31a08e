#pragma once
// A minimal Protocol Buffers wire-format reader for tests: splits a message into its fields in the
// order they are encoded, so a test can check field numbers, wire types, values and their order.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace zol::test {

struct ProtoField {
  std::uint32_t number = 0;
  std::uint32_t wireType = 0;          // 0 varint, 2 length-delimited (others are rejected)
  std::uint64_t varint = 0;            // wire type 0
  std::span<const std::uint8_t> bytes; // wire type 2
};

inline std::uint64_t ReadVarint(std::span<const std::uint8_t> data, std::size_t& pos) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= data.size()) {
      throw std::runtime_error("truncated varint");
    }
    const std::uint8_t b = data[pos++];
    value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) {
      return value;
    }
  }
  throw std::runtime_error("varint too long");
}

// Every field of one message, in encoding order. Throws on malformed input.
inline std::vector<ProtoField> ParseMessage(std::span<const std::uint8_t> data) {
  std::vector<ProtoField> fields;
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::uint64_t key = ReadVarint(data, pos);
    ProtoField f;
    f.number = static_cast<std::uint32_t>(key >> 3);
    f.wireType = static_cast<std::uint32_t>(key & 7);
    if (f.wireType == 0) {
      f.varint = ReadVarint(data, pos);
    } else if (f.wireType == 2) {
      const std::uint64_t len = ReadVarint(data, pos);
      if (len > data.size() - pos) {
        throw std::runtime_error("length beyond message");
      }
      f.bytes = data.subspan(pos, static_cast<std::size_t>(len));
      pos += static_cast<std::size_t>(len);
    } else {
      throw std::runtime_error("unexpected wire type");
    }
    fields.push_back(f);
  }
  return fields;
}

} // namespace zol::test
