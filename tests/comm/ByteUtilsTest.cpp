/*
 * Checks the CRC of the logger's frames and the packing of numbers into bytes against fixed
 * values. A table of inputs goes through both forms of the CRC function, then a whole frame with
 * its CRC attached must come out as zero. Words and longs are packed with the highest byte first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/ByteUtils.h"

namespace zol {
namespace {

struct CrcCase {
  const char* name;
  std::vector<std::uint8_t> data;
  std::uint8_t crc;
};

// Takes the characters without a closing zero byte, which would change the CRC.
std::vector<std::uint8_t> Ascii(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Crc8Maxim, MatchesCheckValueAndLoggerFrames) {
  // The logger frames below are complete requests and answers: byte 7 is the CRC of bytes 0..6.
  const std::vector<CrcCase> cases = {
      {"check value", Ascii("123456789"), 0xA1},
      {"no bytes", {}, 0x00},
      {"seven zero bytes (null frame)", std::vector<std::uint8_t>(7, 0), 0x00},
      {"single 0x01 is the second table entry", {0x01}, 0x5E},
      {"single 0x07 is the eighth table entry", {0x07}, 0x83},
      {"command 1", {0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0xAA},
      {"command 3 block 2", {0x83, 0x30, 0x02, 0x00, 0x00, 0x00, 0x00}, 0xBE},
      {"command 3 block 0", {0x83, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x3D},
      {"command 3 block 1", {0x83, 0x30, 0x01, 0x00, 0x00, 0x00, 0x00}, 0xF0},
      {"command 2", {0x82, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x00},
      {"answer to command 2", {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x7A},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc8Maxim(c.data), c.crc) << c.name;
    // The pointer form has a 16-bit length, hence the cast; it must agree with the form that takes
    // the container.
    EXPECT_EQ(Crc8Maxim(c.data.data(), static_cast<std::uint16_t>(c.data.size())), c.crc)
        << c.name << " (pointer form)";
  }
}

TEST(Crc8Maxim, FrameFollowedByItsCrcChecksToZero) {
  // A frame followed by its own CRC checks to zero: the property the receiver relies on.
  const std::array<std::uint8_t, 8> frame = {0x83, 0x30, 0x02, 0x00, 0x00, 0x00, 0x00, 0xBE};
  // The first seven bytes give 0xBE, as in the table above. Taking in an equal eighth byte cancels
  // that to 0.
  EXPECT_EQ(Crc8Maxim(frame), 0x00);
}

TEST(BytePacking, WordsAndLongs) {
  // 0x66 * 256 + 0x17 = 26112 + 23 = 26135: the high byte is the first argument.
  EXPECT_EQ(BytesToWord(0x66, 0x17), 26135);
  EXPECT_EQ(BytesToWord(0xFF, 0xFF), 0xFFFF);

  std::uint8_t hi = 0, lo = 0;
  WordToBytes(0x6617, hi, lo);
  EXPECT_EQ(hi, 0x66);
  EXPECT_EQ(lo, 0x17);

  std::uint8_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  // 803252 is 0x000C41B4, so b0 gets the highest byte, 0x00, and b3 the lowest, 0xB4.
  LongToBytes(803252, b0, b1, b2, b3);
  EXPECT_EQ((std::array<std::uint8_t, 4>{b0, b1, b2, b3}), (std::array<std::uint8_t, 4>{0x00, 0x0C, 0x41, 0xB4}));
  LongToBytes(0xFFFFFFFFu, b0, b1, b2, b3);
  EXPECT_EQ((std::array<std::uint8_t, 4>{b0, b1, b2, b3}), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

} // namespace
} // namespace zol
