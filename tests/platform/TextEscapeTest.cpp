// Texts from outside shown escaped (nothing a terminal acts on, nothing that is no UTF-8 gets
// through) and kept escaped in records (every byte comes back).
#include "platform/TextEscape.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Utf8.h"

namespace zol::platform {
namespace {

TEST(TextEscape, ControlsAndBytesThatAreNoUtf8BecomeVisible) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\u009b2J"}, // C1 control in UTF-8
      {"csi\x9b"
       "2J",
       "csi\\x9b2J"},                             // the same control as a raw byte
      {"Jürgen \xc2\xa0\\", "Jürgen \xc2\xa0\\"}, // letters, no-break space and backslash stay
      {"bad \xff\xfe", "bad \\xff\\xfe"},
      {"cut \xe2\x82", "cut \\xe2\\x82"}, // a sequence cut short
      {"cut \xe2\x82"
       "A",
       "cut \\xe2\\x82A"},                                                // ... and what follows is read afresh
      {"long \xc0\xaf", "long \\xc0\\xaf"},                               // an overlong "/"
      {"half \xed\xa0\x80", "half \\xed\\xa0\\x80"},                      // an encoded surrogate
      {"\xe2\x82\xac \xf0\x9f\x93\xa6", "\xe2\x82\xac \xf0\x9f\x93\xa6"}, // euro sign, outside the BMP
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeControls(in), out) << in;
}

TEST(TextEscape, ARecordKeepsEveryByteAsValidUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},           {"/tmp/bench/logger\x9b\xff", "/tmp/bench/logger\\x9b\\xff"},
      {"C:\\traces\\x41", "C:\\\\traces\\\\x41"}, // a backslash is doubled: "\x41" here is no escape
      {"a\nb\x1b\xc2\x9b", "a\nb\x1b\xc2\x9b"},   // valid UTF-8, controls too, is JSON's to escape
      {"Jürgen \xe2\x82", "Jürgen \\xe2\\x82"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(EscapeForRecord(in), out) << in;
    EXPECT_EQ(UnescapeRecord(out), in) << out;
  }
  // Every text of two bytes comes back exactly, through valid UTF-8.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string text{static_cast<char>(a), static_cast<char>(b)};
      const std::string escaped = EscapeForRecord(text);
      ASSERT_NO_THROW(Utf16FromUtf8(escaped)) << a << " " << b;
      ASSERT_EQ(UnescapeRecord(escaped), text) << a << " " << b;
    }
  // What EscapeForRecord never writes stays as it is.
  EXPECT_EQ(UnescapeRecord("a\\n \\x4 \\xg1 \\"), "a\\n \\x4 \\xg1 \\");
}

} // namespace
} // namespace zol::platform
