// Display names of class, platform and print codes, and the platform and print checks.
#include "firmware/Names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "firmware/Catalogue.h"

namespace zol {
namespace {

struct ClassCase {
  std::uint16_t cls;
  std::uint16_t print;
  const char* name;
};

TEST(Names, ClassNamesIncludingGapsBoundsAndTheClassNamedByPrint) {
  const ClassCase cases[] = {
      {26000, 0xFFFF, "Prototype"},
      {26113, 0xFFFF, "ZOL610B"},
      {26122, 0xFFFF, "SD CARD"},
      {26124, 0xFFFF, "ZOL72"},
      {26126, 0xFFFF, "ZOL726"},
      {26146, 0xFFFF, "Pelvo2"},
      {26147, 0xFFFF, "Pelvo1"},
      {26155, 0xFFFF, "WLAN Production"},
      {26157, 0xFFFF, "BLE1 ZOL610WD"},
      {51200, 0xFFFF, "BL"},
      {51201, 0xFFFF, "BL2"},
      {51202, 0xFFFF, "BL3"},
      // Not in the table: the gap at 26125, just outside the ranges, the unknown value.
      {26125, 0xFFFF, "?"},
      {26112, 0xFFFF, "?"},
      {26158, 0xFFFF, "?"},
      {51203, 0xFFFF, "?"},
      {0, 0xFFFF, "?"},
      {0xFFFF, 0xFFFF, "?"},
      // 26135 is named after the print; every other class ignores it.
      {26135, 38, "ZOL610W2D"},
      {26135, 39, "ZOL610WD"},
      {26135, 40, "ZOL610WxD"},
      {26135, 0, "ZOL610WxD"},
      {26135, 0xFFFF, "ZOL610WxD"},
      {26153, 38, "WLAN ZOL610W2D"},
      {26153, 39, "WLAN ZOL610W2D"},
      {26125, 38, "?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassCodeToName(c.cls, c.print), c.name) << "class " << c.cls << " print " << c.print;
  }
}

TEST(Names, PlatformAndPrintNamesAtTheEdgesOfTheirTables) {
  const std::pair<std::uint16_t, const char*> platforms[] = {
      {0, "F1612 A"},   {3, "F1611 SD"},        {11, "F5340 SD"}, {15, "F5438 WD"}, {18, "NINA"},
      {19, "BlueGiga"}, {0xFFFE, "F1611 C-SP"}, {20, "?"},        {0xFFFD, "?"},    {0xFFFF, "?"},
  };
  for (const auto& [code, name] : platforms) {
    EXPECT_EQ(PlatformCodeToName(code), name) << "platform " << code;
  }
  const std::pair<std::uint16_t, const char*> prints[] = {
      {0, "A0"},
      {10, "A6/A7/A8"},
      {11, "N1/2 Display"},
      {12, "A7/A8 (ZOL70)"},
      {28, "A10 (Pelvo1 v2)"},
      {31, "NINA W1 UART"},
      {32, "NINA W1 SPI"},
      {35, "NINA B3 UART"},
      {39, "A10e BLE UART"},
      {40, "A9 (ZOL79 v3)"},
      {41, "?"},
      {0xFFFE, "?"},
      {0xFFFF, "?"},
  };
  for (const auto& [code, name] : prints) {
    EXPECT_EQ(PrintCodeToName(code), name) << "print " << code;
  }
}

// Every 16-bit code: a check keeps exactly the codes that have a name; and the tables hold exactly
// the number of codes they should (48 classes with 26135, 21 platforms, 41 prints).
TEST(Names, ChecksKeepExactlyTheNamedCodesOverTheWholeRange) {
  int classes = 0;
  int platforms = 0;
  int prints = 0;
  // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
    const auto code = static_cast<std::uint16_t>(c);
    const bool namedPlatform = PlatformCodeToName(code) != "?";
    const bool namedPrint = PrintCodeToName(code) != "?";
    // A code without a name must come back as 0xFFFF: platform 18 returns 18, while 20 returns
    // 65535. The name "?" is what marks a code as missing here, so a table row really named "?"
    // would count as absent.
    EXPECT_EQ(CheckPlatformCode(code), namedPlatform ? code : 0xFFFF) << c;
    EXPECT_EQ(CheckPrintCode(code), namedPrint ? code : 0xFFFF) << c;
    // With print 0xFFFF, class 26135 still gets its fallback name, ZOL610WxD, and is therefore
    // counted.
    classes += ClassCodeToName(code, 0xFFFF) != "?" ? 1 : 0;
    platforms += namedPlatform ? 1 : 0;
    prints += namedPrint ? 1 : 0;
  }
  // The loop shows only that names and checks agree, and they would still agree if a row were
  // added to or lost from both. The totals catch that, so they must change along with the tables.
  EXPECT_EQ(classes, 48);
  EXPECT_EQ(platforms, 21);
  EXPECT_EQ(prints, 41);

  // Literal expectations, which do not depend on the name lookup that the loop uses as its
  // yardstick.
  EXPECT_EQ(CheckPlatformCode(0xFFFE), 0xFFFE);
  EXPECT_EQ(CheckPlatformCode(18), 18);
  EXPECT_EQ(CheckPlatformCode(20), 0xFFFF);
  EXPECT_EQ(CheckPlatformCode(0xFFFF), 0xFFFF);
  EXPECT_EQ(CheckPrintCode(0), 0);
  EXPECT_EQ(CheckPrintCode(40), 40);
  EXPECT_EQ(CheckPrintCode(41), 0xFFFF);
}

// Ties the catalogue to the name tables: the codes in each built-in header must resolve to real
// names, with the print passed along as the class lookup requires. Entry 0 is left out because it
// mirrors the loaded header file and has no fixed content.
TEST(Names, BuiltInEntriesShowTheirModelPlatformAndPrint) {
  const struct {
    int index;
    const char* cls;
    const char* print;
  } entries[] = {
      {1, "WLAN ZOL610W2D", "NINA W1 UART"},
      {2, "WLAN ZOL82", "NINA W1 SPI"},
      {3, "BLE2 ZOL610WD", "NINA B3 UART"},
  };
  for (const auto& e : entries) {
    const TBl3FileHeader h = GetFirmwareHeader(e.index);
    EXPECT_EQ(ClassCodeToName(h.zol_class, h.zol_print), e.cls) << e.index;
    EXPECT_EQ(PlatformCodeToName(h.zol_platform), "NINA") << e.index;
    EXPECT_EQ(PrintCodeToName(h.zol_print), e.print) << e.index;
  }
}

} // namespace
} // namespace zol
