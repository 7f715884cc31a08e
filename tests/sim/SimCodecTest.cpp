// The simulator's own checksums, KE frame codec and image check, against published check values
// and the frame examples of the protocol.
#include "TestImage.h"

#include "sim/AppImage.h"
#include "sim/BleUnit.h"
#include "sim/Checksums.h"
#include "sim/KeFrames.h"

#include <gtest/gtest.h>

#include <string>

namespace zolsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The span views the string's own bytes, so the string must outlive it.
std::span<const std::uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SimChecksums, CheckValuesAndZeroRuns) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc8Maxim(Span(check)), 0xA1);
  EXPECT_EQ(KeCrc16(Span(check)), 0x906E);
  EXPECT_EQ(KeCrc8(Span(check)), 0x2F);
  const Bytes zeros(7, 0);
  EXPECT_EQ(Crc8Maxim(zeros), 0x00); // the null frame is a valid frame
  EXPECT_EQ(Crc8Maxim({}), 0x00);
}

TEST(SimChecksums, LoggerRequestExamples) {
  // Requests as the host sends them: the CRC byte matches the first seven.
  for (const Bytes& f : {Bytes{0x81, 0, 0, 0, 0, 0, 0, 0xAA}, Bytes{0x83, 0x30, 2, 0, 0, 0, 0, 0xBE},
                         Bytes{0x83, 0x30, 0, 0, 0, 0, 0, 0x3D}, Bytes{0x83, 0x30, 1, 0, 0, 0, 0, 0xF0},
                         Bytes{0x82, 0x30, 0, 0, 0, 0, 0, 0x00}, Bytes{0x02, 0, 0, 0, 0, 0, 0, 0x7A}}) {
    EXPECT_EQ(Crc8Maxim(std::span(f).first(7)), f[7]);
  }
}

TEST(SimKeFrames, EncodesTheProtocolExamples) {
  EXPECT_EQ(EncodeKeLong(Bytes{0x0D}), (Bytes{0x78, 0x01, 0x00, 0x0D, 0x7A, 0xC2}));
  EXPECT_EQ(EncodeKeLong(Bytes{0x0A}), (Bytes{0x78, 0x01, 0x00, 0x0A, 0xC5, 0xB6}));
  EXPECT_EQ(EncodeKeShort(0x08, {}), (Bytes{0x08, 0x00, 0xFE}));
  const Bytes begin = {0x0C, 0xB4, 0x41, 0x0C, 0x00, 0x58, 0x71, 0x07, 0x00};
  EXPECT_EQ(EncodeKeLong(begin),
            (Bytes{0x78, 0x09, 0x00, 0x0C, 0xB4, 0x41, 0x0C, 0x00, 0x58, 0x71, 0x07, 0x00, 0x7F, 0x54}));
}

TEST(SimKeFrames, DecoderGivesTheSameFramesForAnyChunking) {
  Bytes stream;
  for (const Bytes& f : {EncodeKeShort(0x08, {}), EncodeKeLong(Bytes(1029, 0x5A)), EncodeKeLong(Bytes{0x0D})}) {
    stream.insert(stream.end(), f.begin(), f.end());
  }
  stream[stream.size() - 1] ^= 0x01; // last frame's CRC broken
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    KeDecoder dec;
    std::vector<KeFrame> frames;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      dec.Feed(std::span(stream).subspan(i, std::min(chunk, stream.size() - i)), frames);
    }
    ASSERT_EQ(frames.size(), 3U) << "chunk " << chunk;
    EXPECT_TRUE(frames[0].crcOk);
    EXPECT_FALSE(frames[0].Long());
    EXPECT_TRUE(frames[1].crcOk);
    EXPECT_EQ(frames[1].Payload().size(), 1029U);
    EXPECT_FALSE(frames[2].crcOk);
    EXPECT_TRUE(dec.Idle());
  }
}

TEST(SimAppImage, ReadsTheVersionOfAValidImageAndRefusesDamagedOnes) {
  const Bytes good = test::MakeAppImage("1.04", 3000, 1);
  const AppImageInfo info = CheckAppImage(good);
  EXPECT_TRUE(info.Ok()) << info.error;
  EXPECT_EQ(info.versionText, "1.04");
  EXPECT_EQ(info.version, std::optional<std::uint16_t>(0x0104));

  struct Case {
    const char* name;
    std::size_t at;
    const char* error;
  };
  for (const Case& c :
       {Case{"magic", 0, "magic"}, Case{"code byte", 400, "checksum"}, Case{"segment length", 28, "length"}}) {
    Bytes bad = good;
    bad[c.at] ^= 0xFF;
    const AppImageInfo r = CheckAppImage(bad);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
  }
  Bytes badDigest = good;
  badDigest[badDigest.size() - 10] ^= 0x01;
  EXPECT_NE(CheckAppImage(badDigest).error.find("SHA-256"), std::string::npos);
  EXPECT_FALSE(CheckAppImage(std::span(good).first(100)).Ok());
}

TEST(SimAppImage, VersionTexts) {
  // The major number goes to the high byte and the minor to the low one, each read as a whole
  // number: "04" gives 4 and "5" gives 5, not 50. A major of 256 no longer fits its byte and is
  // refused.
  EXPECT_EQ(ParseVersionText("1.04"), std::optional<std::uint16_t>(0x0104));
  EXPECT_EQ(ParseVersionText("2.5"), std::optional<std::uint16_t>(0x0205));
  for (const char* bad : {"", "1", "1.", ".4", "v1.04", "1.04b", "256.0"}) {
    EXPECT_FALSE(ParseVersionText(bad)) << bad;
  }
  // 20500 splits into 20500 / 10000 = 2 and 500 / 100 = 5, hence 0x0205.
  EXPECT_EQ(VersionWordFromFwVersion(20500), 0x0205);
  EXPECT_EQ(VersionWordFromFwVersion(10400), 0x0104);
}

} // namespace
} // namespace zolsim
