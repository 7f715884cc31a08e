// The catalogue: entry table, entry 0 from the loaded header file, unknown indices, and the
// embedded bytes being exactly the committed image files.
#include "firmware/Catalogue.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "comm/SharedOptions.h"
#include "firmware/FileBytes.h"

namespace zol {
namespace {

struct EntryCase {
  int index;
  TBl3FileHeader header;
  std::uint32_t imageSize;
  std::uint32_t packedSize;
  const char* file;
};

const EntryCase cEntries[] = {
    {1, {26153, 1, 4, 18, 31, "13.11.2019 13:31:16", 4, 0}, 803252, 487768, "wlan_zol610w2d_v1_4.zlib"},
    {2, {26154, 0, 9, 18, 32, "15.01.2019 11:06:46", 4, 0}, 642772, 385878, "wlan_zol82_v0_9.zlib"},
    {3, {26156, 2, 5, 18, 35, "19.08.2019 15:36:40", 5, 0}, 72694, 0, "ble2_zol610wd_v2_5.zip"},
};

// Tests here change gFileHeader; put it back afterwards.
class Catalogue : public ::testing::Test {
protected:
  void TearDown() override { gFileHeader = saved_; }

private:
  TBl3FileHeader saved_ = gFileHeader;
};

TEST_F(Catalogue, BuiltInEntriesHaveTheirHeadersSizesAndCommittedBytes) {
  EXPECT_EQ(GetFirmwareCount(), 3);
  for (const auto& e : cEntries) {
    SCOPED_TRACE(e.index);
    TBl3FileHeader h;
    std::uint32_t imageSize = 1;
    std::uint32_t packedSize = 1;
    std::span<const std::uint8_t> data;
    ASSERT_TRUE(GetFirmware(e.index, h, imageSize, packedSize, data));
    EXPECT_EQ(h, e.header);
    EXPECT_EQ(GetFirmwareHeader(e.index), e.header);
    EXPECT_EQ(imageSize, e.imageSize);
    EXPECT_EQ(packedSize, e.packedSize);
    // The stored block is packed-size bytes when compressed, image-size bytes when stored as is,
    // and byte for byte the committed file.
    EXPECT_EQ(data.size(), e.packedSize != 0 ? e.packedSize : e.imageSize);
    const auto file = test::ReadFileBytes(std::string(ZOL_FIRMWARE_IMAGES_DIR) + "/" + e.file);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin(), file.end()));
    // Two lookups hand out the same bytes: a view, not a copy.
    std::span<const std::uint8_t> again;
    ASSERT_TRUE(GetFirmware(e.index, h, imageSize, packedSize, again));
    EXPECT_EQ(again.data(), data.data());
  }
}

TEST_F(Catalogue, StoredBlocksBeginWithTheirFormsSignature) {
  const auto block = [](int index) {
    TBl3FileHeader h;
    std::uint32_t imageSize = 0;
    std::uint32_t packedSize = 0;
    std::span<const std::uint8_t> data;
    EXPECT_TRUE(GetFirmware(index, h, imageSize, packedSize, data));
    return std::vector<std::uint8_t>(data.begin(), data.begin() + 4);
  };
  EXPECT_EQ(block(1)[0], 0x78);
  EXPECT_EQ(block(1)[1], 0xDA);
  EXPECT_EQ(block(2)[0], 0x78);
  EXPECT_EQ(block(2)[1], 0xDA);
  EXPECT_EQ(block(3), (std::vector<std::uint8_t>{'P', 'K', 0x03, 0x04}));
}

TEST_F(Catalogue, EntryZeroIsACopyOfTheLoadedHeaderFileWithoutImage) {
  TBl3FileHeader h{1, 2, 3, 4, 5, "junk", 6, 7};
  std::uint32_t imageSize = 9;
  std::uint32_t packedSize = 9;
  const std::uint8_t junk[1] = {0};
  std::span<const std::uint8_t> data(junk);

  // Nothing loaded yet: all numbers 0, empty date.
  ASSERT_TRUE(GetFirmware(0, h, imageSize, packedSize, data));
  EXPECT_EQ(h, TBl3FileHeader{});
  EXPECT_EQ(imageSize, 0u);
  EXPECT_EQ(packedSize, 0u);
  EXPECT_TRUE(data.empty());

  const TBl3FileHeader loaded{26153, 1, 5, 18, 31, "01.02.2020 03:04:05", 4, 0};
  gFileHeader = loaded;
  data = std::span<const std::uint8_t>(junk);
  ASSERT_TRUE(GetFirmware(0, h, imageSize, packedSize, data));
  EXPECT_EQ(h, loaded);
  EXPECT_EQ(imageSize, 0u);
  EXPECT_EQ(packedSize, 0u);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(GetFirmwareHeader(0), loaded);

  // The caller's copy is its own: changing it leaves the catalogue as it was.
  h.zol_class = 1;
  EXPECT_EQ(GetFirmwareHeader(0), loaded);
}

TEST_F(Catalogue, UnknownIndexFailsWithPresetsAndLeavesOtherFieldsAsPassed) {
  for (const int index : {4, -1, 5, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(index);
    TBl3FileHeader h{1, 2, 3, 4, 5, "as passed", 6, 7};
    std::uint32_t imageSize = 9;
    std::uint32_t packedSize = 9;
    const std::uint8_t junk[1] = {0};
    std::span<const std::uint8_t> data(junk);
    EXPECT_FALSE(GetFirmware(index, h, imageSize, packedSize, data));
    EXPECT_EQ(h, (TBl3FileHeader{0xFFFF, 2, 3, 0xFFFF, 0xFFFF, "as passed", 6, 7}));
    EXPECT_EQ(imageSize, 0u);
    EXPECT_EQ(packedSize, 0u);
    EXPECT_TRUE(data.empty());
  }
}

} // namespace
} // namespace zol
