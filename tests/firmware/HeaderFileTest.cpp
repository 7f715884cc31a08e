// Reading the header text file: key matching, conversions, short and long files, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "firmware/HeaderFile.h"

namespace zol {
namespace {

TEST(HeaderValue, KeyBeforeTheFirstEqualsSignMustMatchExactly) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"class=5", "class", "5"},     {"class =5", "class", ""}, // blanks are not trimmed
      {"Class=5", "class", ""},                                 // letter case counts
      {"date=a=b", "date", "a=b"},                              // only the first "=" splits
      {"date=", "date", ""},         {"no equals sign", "no equals sign", ""},
      {"print=31 ", "print", "31 "}, // the value runs to the end of the line
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderValue(c.line, c.key), c.value) << c.line;
}

class HeaderFileTest : public ::testing::Test {
protected:
  void TearDown() override { std::filesystem::remove(path); }
  void Write(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("zol-header-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
};

const std::string cGood = "bootloader=3\nbootloader version=1\nclass=26135\nversionH=2\nversionL=5\n"
                          "platform=18\nprint=31\ndate=2020-01-07\n";

TBl3FileHeader Header(std::uint16_t bl, std::uint16_t blVer, std::uint16_t cls, std::uint16_t verH, std::uint16_t verL,
                      std::uint16_t platform, std::uint16_t print, std::string date) {
  TBl3FileHeader h;
  h.zol_bl = bl;
  h.zol_bl_ver = blVer;
  h.zol_class = cls;
  h.zol_verH = verH;
  h.zol_verL = verL;
  h.zol_platform = platform;
  h.zol_print = print;
  h.zol_date = std::move(date);
  return h;
}

TEST_F(HeaderFileTest, FilesThatRead) {
  struct Case {
    const char* name;
    std::string content;
    TBl3FileHeader expected;
  };
  const std::vector<Case> cases = {
      {"example", cGood, Header(3, 1, 26135, 2, 5, 18, 31, "2020-01-07")},
      {"crlf lines",
       "bootloader=2\r\nbootloader version=0\r\nclass=1\r\nversionH=1\r\nversionL=4\r\nplatform=18\r\n"
       "print=32\r\ndate=x y\r\n",
       Header(2, 0, 1, 1, 4, 18, 32, "x y")},
      {"bootloader 4 is not a kind of this file",
       "bootloader=4\nbootloader version=0\nclass=1\nversionH=1\nversionL=0\nplatform=0\nprint=0\ndate=d\n",
       Header(0xFFFF, 0, 1, 1, 0, 0, 0, "d")},
      {"another key on the bootloader line",
       "boot=3\nbootloader version=0\nclass=1\nversionH=1\nversionL=0\nplatform=0\nprint=0\ndate=d\n",
       Header(0xFFFF, 0, 1, 1, 0, 0, 0, "d")},
      {"date with an equals sign",
       "bootloader=3\nbootloader version=1\nclass=1\nversionH=1\nversionL=0\nplatform=0\nprint=0\ndate=a=b\n",
       Header(3, 1, 1, 1, 0, 0, 0, "a=b")},
      {"seven lines: empty date",
       "bootloader=3\nbootloader version=1\nclass=1\nversionH=1\nversionL=0\nplatform=0\nprint=0",
       Header(3, 1, 1, 1, 0, 0, 0, "")},
      {"another key on the date line",
       "bootloader=3\nbootloader version=1\nclass=1\nversionH=1\nversionL=0\nplatform=0\nprint=0\nDate=x\n",
       Header(3, 1, 1, 1, 0, 0, 0, "")},
      {"lines after the eighth are not read", cGood + "class=oops\nanything\n",
       Header(3, 1, 26135, 2, 5, 18, 31, "2020-01-07")},
      {"low 16 bits of larger and negative numbers",
       "bootloader=3\nbootloader version=65536\nclass=70000\nversionH=-1\nversionL=+7\nplatform=0\nprint=0\ndate=\n",
       Header(3, 0, 4464, 0xFFFF, 7, 0, 0, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.content);
    TBl3FileHeader h = Header(9, 9, 9, 9, 9, 9, 9, "old");
    ASSERT_NO_THROW(ReadHeaderFile(path, h));
    EXPECT_EQ(h, c.expected);
  }
}

TEST_F(HeaderFileTest, ConversionFailuresThrowAndKeepTheFieldsReadBefore) {
  struct Case {
    const char* name;
    std::string content;
    std::uint16_t verH; // 9 when the failure came before versionH
  };
  const std::vector<Case> cases = {
      {"capital C is a missing key",
       "bootloader=3\nbootloader version=1\nClass=26135\nversionH=2\nversionL=5\nplatform=18\nprint=31\ndate=d\n", 9},
      {"blank before the equals sign",
       "bootloader=3\nbootloader version=1\nclass =26135\nversionH=2\nversionL=5\nplatform=18\nprint=31\ndate=d\n", 9},
      {"not a number", "bootloader=3\nbootloader version=1\nclass=12abc\nversionH=2\n", 9},
      {"hexadecimal is not decimal", "bootloader=3\nbootloader version=1\nclass=0x10\n", 9},
      {"out of 32-bit range", "bootloader=3\nbootloader version=1\nclass=99999999999\n", 9},
      {"file ends early", "bootloader=3\nbootloader version=1\nclass=1\nversionH=2\n", 2},
      {"empty file", "", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.content);
    TBl3FileHeader h = Header(9, 9, 9, 9, 9, 9, 9, "old");
    EXPECT_THROW(ReadHeaderFile(path, h), HeaderFileError);
    EXPECT_EQ(h.zol_verH, c.verH);
    EXPECT_EQ(h.zol_date, "old");
  }
}

TEST_F(HeaderFileTest, ErrorTextNamesTheLineAndValue) {
  Write("bootloader=3\nbootloader version=1\nclass=12abc\n");
  TBl3FileHeader h;
  try {
    ReadHeaderFile(path, h);
    FAIL() << "no error";
  } catch (const HeaderFileError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("line 3"), std::string::npos) << text;
    EXPECT_NE(text.find("\"12abc\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"class\""), std::string::npos) << text;
  }
  EXPECT_EQ(h.zol_bl, 3);
  EXPECT_EQ(h.zol_bl_ver, 1);
}

TEST_F(HeaderFileTest, MissingFileOrFolderThrows) {
  TBl3FileHeader h;
  EXPECT_THROW(ReadHeaderFile(path, h), HeaderFileError);
  EXPECT_THROW(ReadHeaderFile(std::filesystem::temp_directory_path(), h), HeaderFileError);
  EXPECT_EQ(h, TBl3FileHeader{});
}

// A FIFO without a writer would block an ordinary open for ever; a device never ends. Both are
// refused at once with the header file's error, and nothing is stored.
TEST_F(HeaderFileTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
  const auto fifo = path.string() + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special : {fifo, std::string("/dev/zero")}) {
    TBl3FileHeader h;
    try {
      ReadHeaderFile(special, h);
      ADD_FAILURE() << special << ": no error";
    } catch (const HeaderFileError& e) {
      EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(h, TBl3FileHeader{});
  }
  std::filesystem::remove(fifo);
}

} // namespace
} // namespace zol
