// Checksums and frame building/checking of the KE link, against the published check values and
// the frames the unit and the host exchange.
#include <gtest/gtest.h>

#include <stdexcept>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "ke/KeCrc.h"
#include "ke/KeFrame.h"

namespace zol {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Builds a frame from its byte 0 and payload in a buffer of the given size.
Bytes Build(std::uint8_t byte0, const Bytes& payload, std::size_t bufSize = 1501) {
  Bytes buf(bufSize, 0xEE);
  const std::size_t at = KeHeaderSize(byte0);
  std::copy(payload.begin(), payload.end(), buf.begin() + static_cast<std::ptrdiff_t>(at));
  const std::size_t n = KeBuildFrame(buf, byte0, payload.size());
  buf.resize(n);
  return buf;
}

TEST(KeCrc, CheckValues) {
  EXPECT_EQ(KeCrc16(Ascii("123456789")), 0x906E);
  EXPECT_EQ(KeCrc8(Ascii("123456789")), 0x2F);
  EXPECT_EQ(KeCrc16({}), 0x0000); // init 0xFFFF xor final 0xFFFF
  EXPECT_EQ(KeCrc8({}), 0x00);
}

TEST(KeFrame, KnownFrames) {
  struct Case {
    const char* what;
    std::uint8_t byte0;
    Bytes payload;
    Bytes frame;
  };
  const Case cases[] = {
      {"end command", 0x78, {0x0D}, {0x78, 0x01, 0x00, 0x0D, 0x7A, 0xC2}},
      {"status 10 answer", 0x78, {0x0A}, {0x78, 0x01, 0x00, 0x0A, 0xC5, 0xB6}},
      {"power-on acknowledgement", 0x08, {}, {0x08, 0x00, 0xFE}},
      {"begin for the first WLAN entry (803252 / 487768)",
       0x78,
       {0x0C, 0xB4, 0x41, 0x0C, 0x00, 0x58, 0x71, 0x07, 0x00},
       {0x78, 0x09, 0x00, 0x0C, 0xB4, 0x41, 0x0C, 0x00, 0x58, 0x71, 0x07, 0x00, 0x7F, 0x54}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Build(c.byte0, c.payload), c.frame);
    EXPECT_TRUE(KeCheckFrame(c.frame));
  }
}

TEST(KeFrame, TypeComesFromBits6To3) {
  EXPECT_TRUE(KeIsLongFrame(0x78));
  EXPECT_TRUE(KeIsLongFrame(0xFF)); // bit 7 and bits 2..0 are ignored
  EXPECT_FALSE(KeIsLongFrame(0x08));
  EXPECT_FALSE(KeIsLongFrame(0x80));
  EXPECT_EQ(KeFrameType(0x0F), 1);
  EXPECT_EQ(KeTypeToByte0(15), 0x78);
}

TEST(KeFrame, AnySingleByteCorruptionIsRefused) {
  Bytes payload(40);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(0x11 * i);
  for (std::uint8_t byte0 : {std::uint8_t{0x78}, std::uint8_t{0x08}}) {
    const Bytes good = Build(byte0, payload);
    ASSERT_TRUE(KeCheckFrame(good));
    for (std::size_t i = 0; i < good.size(); ++i) {
      for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
        Bytes bad = good;
        bad[i] ^= flip;
        // Flipping bit 7 of byte 0 keeps the frame type and is covered by the checksum all the same.
        EXPECT_FALSE(KeCheckFrame(bad)) << "byte " << i << " flip " << int(flip);
      }
    }
  }
}

TEST(KeFrame, CheckRefusesSwappedCrcAndWrongLength) {
  Bytes swapped = {0x78, 0x01, 0x00, 0x0D, 0xC2, 0x7A};
  EXPECT_FALSE(KeCheckFrame(swapped));
  Bytes truncated = {0x78, 0x01, 0x00, 0x0D, 0x7A};
  EXPECT_FALSE(KeCheckFrame(truncated));
  Bytes trailing = {0x08, 0x00, 0xFE, 0x00};
  EXPECT_FALSE(KeCheckFrame(trailing));
  EXPECT_FALSE(KeCheckFrame(Bytes{}));
  EXPECT_FALSE(KeCheckFrame(Bytes{0x08}));
}

TEST(KeFrame, PayloadUpToTheLimitsIsFramedAndAnythingLargerIsRefused) {
  struct Case {
    std::uint8_t byte0;
    std::size_t asked;
    std::size_t bufSize;
    bool fits;
  };
  const Case cases[] = {
      {0x78, 1500, 1505, true},  // long: the link's limit
      {0x78, 1501, 1600, false}, // above it, however large the buffer
      {0x78, 1496, 1501, true},  // the worker's transmit area holds 1496
      {0x78, 1497, 1501, false}, // one more would have been cut to 1496 without a word
      {0x08, 100, 1501, true},   // short: at most 100
      {0x08, 101, 1501, false},  {0x08, 7, 1501, true}, {0x08, 0, 2, false}, // not even room for an empty frame
  };
  for (const auto& c : cases) {
    Bytes buf(c.bufSize, 0xEE);
    const bool isLong = KeIsLongFrame(c.byte0);
    if (!c.fits) {
      EXPECT_THROW(KeBuildFrame(buf, c.byte0, c.asked), std::length_error)
          << "asked " << c.asked << " buf " << c.bufSize;
      EXPECT_EQ(buf, Bytes(c.bufSize, 0xEE)) << "nothing written";
      continue;
    }
    const std::size_t n = KeBuildFrame(buf, c.byte0, c.asked);
    EXPECT_EQ(n, c.asked + (isLong ? 5u : 3u)) << "asked " << c.asked << " buf " << c.bufSize;
    EXPECT_EQ(KePayloadLength(buf), c.asked);
    EXPECT_TRUE(KeCheckFrame(std::span<const std::uint8_t>(buf.data(), n)));
  }
}

TEST(KeFrame, ArbitraryBytesAreCheckedWithoutReadingPastThem) {
  // Random buffers of every small size, plus headers announcing far more than they hold: the
  // check must stay inside the buffer (the sanitizers see any overrun) and accept a buffer only
  // when its size is the announced frame length.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    Bytes buf(rng() % 40);
    for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
    if (KeCheckFrame(buf)) {
      EXPECT_EQ(buf.size(), KeFrameLength(buf));
    }
  }
  EXPECT_FALSE(KeCheckFrame(Bytes{0x78, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(KeFrameLength(Bytes{0x78, 0xFF, 0xFF}), 65535u + 5u);
  EXPECT_EQ(KeFrameLength(Bytes{0x08, 0xFF}), 255u + 3u);
}

} // namespace
} // namespace zol
