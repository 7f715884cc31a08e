// Strict UTF-8 <-> UTF-16: every valid text survives the round trip, and every malformed input is
// an error (never a different name).
#include <gtest/gtest.h>

#include <string>

#include "platform/Path.h"
#include "platform/Utf8.h"

namespace zol::platform {
namespace {

TEST(Utf8, ValidTextRoundTripsThroughUtf16) {
  const std::string cases[] = {
      "",
      "COM7",
      "C:\\Users\\J\xC3\xBCrgen\\bench.jsonl",                                   // Latin-1 letter
      "\xD0\xAE\xD1\x80\xD0\xB8\xD0\xB9 \xC5\x81ukasz \xE6\x97\xA5\xE6\x9C\xAC", // Cyrillic, Polish, CJK, blanks
      "\xF0\x9F\x93\xA6 box",                                                    // outside the BMP: a surrogate pair
      std::string("nul\0inside", 10),
  };
  for (const auto& text : cases) {
    const std::u16string wide = Utf16FromUtf8(text);
    EXPECT_EQ(Utf8FromUtf16(wide), text);
  }
  EXPECT_EQ(Utf16FromUtf8("\xD0\xAE\xF0\x9F\x93\xA6"), (std::u16string{0x042E, 0xD83D, 0xDCE6}));
}

TEST(Utf8, MalformedUtf8IsAnError) {
  const std::string cases[] = {
      "\x80",             // continuation byte without a lead
      "abc\xC3",          // cut off at the end
      "\xC3(",            // lead byte followed by no continuation
      "\xC0\xAF",         // overlong '/'
      "\xE0\x80\xAF",     // overlong '/' in three bytes
      "\xED\xA0\x80",     // an encoded surrogate
      "\xF4\x90\x80\x80", // above U+10FFFF
      "\xFF",             // never a UTF-8 byte
      "J\xFCrgen",        // Latin-1 bytes, as an ANSI code page would give them
  };
  for (const auto& text : cases) EXPECT_THROW(Utf16FromUtf8(text), TextConversionError) << "input: " << text;
}

TEST(Utf8, LoneSurrogatesAreAnError) {
  const std::u16string cases[] = {
      {0xD800},             // high surrogate at the end
      {0xD800, u'a'},       // high surrogate followed by no low one
      {0xDC00},             // low surrogate alone
      {u'a', 0xDFFF, u'b'}, // low surrogate in the middle
  };
  for (const auto& text : cases) EXPECT_THROW(Utf8FromUtf16(text), TextConversionError);
  // Text only shown or stored gets the replacement character instead.
  EXPECT_EQ(Utf8FromUtf16Replacing(std::u16string{u'a', 0xDFFF, u'b'}), "a\xEF\xBF\xBD"
                                                                        "b");
  EXPECT_EQ(Utf8FromUtf16Replacing(std::u16string{0xD83D, 0xDCE6}), "\xF0\x9F\x93\xA6");
  // And the other way: each malformed UTF-8 sequence becomes one replacement character.
  EXPECT_EQ(Utf16FromUtf8Replacing("a\xC3(b\xED\xA0\x80"
                                   "c\xF0\x9F\x93\xA6"),
            (std::u16string{u'a', 0xFFFD, u'(', u'b', 0xFFFD, u'c', 0xD83D, 0xDCE6}));
}

TEST(Utf8, PathsKeepEveryLetter) {
  const std::string name = "\xD0\xAE\xD1\x80\xD0\xB8\xD0\xB9 \xC5\x81ukasz \xE6\x97\xA5\xE6\x9C\xAC";
  const auto path = PathFromUtf8(name) / "bench.jsonl";
  EXPECT_EQ(Utf8FromPath(path.parent_path()), name);
  EXPECT_EQ(Utf8FromPath(path.filename()), "bench.jsonl");
#ifdef _WIN32
  EXPECT_EQ(path.parent_path().native(), std::wstring(L"\u042E\u0440\u0438\u0439 \u0141ukasz \u65E5\u672C"));
  EXPECT_THROW(PathFromUtf8("J\xFCrgen"), TextConversionError);
#endif
}

} // namespace
} // namespace zol::platform
