// Output for a console: whether escape sequences are switched on (through a stand-in for the
// console's mode calls), and UTF-8 text turned into UTF-16 when it arrives in pieces of any cut.
// Shared by the POSIX build and the Windows build under Wine.
#include "platform/ConsoleMode.h"
#include "platform/ConsoleText.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zol::platform {
namespace {

// ---- escape sequences ----

class FakeModeCalls final : public IConsoleModeCalls {
public:
  std::optional<std::uint32_t> mode;
  bool refuseSet = false;
  std::vector<std::uint32_t> setCalls;

  std::optional<std::uint32_t> GetMode() override { return mode; }
  bool SetMode(std::uint32_t m) override {
    setCalls.push_back(m);
    if (refuseSet) return false;
    mode = m;
    return true;
  }
};

TEST(ConsoleEscapes, SwitchedOnWhereTheConsoleAllowsElsePlainLines) {
  constexpr std::uint32_t cOtherBits = 0x0001 | 0x0002 | 0x0010; // processed output, wrap, and one more
  struct Case {
    const char* what;
    std::optional<std::uint32_t> mode;
    bool refuseSet;
    ConsoleOutput output;
    std::vector<std::uint32_t> setCalls;
    std::optional<std::uint32_t> previousMode;
  };
  const Case cases[] = {
      {"no console (pipe, file, NUL)", std::nullopt, false, ConsoleOutput::NotConsole, {}, std::nullopt},
      {"console refuses the mode",
       cOtherBits,
       true,
       ConsoleOutput::PlainLines,
       {cOtherBits | cVirtualTerminalProcessing},
       std::nullopt},
      {"console takes it, other bits kept",
       cOtherBits,
       false,
       ConsoleOutput::Escapes,
       {cOtherBits | cVirtualTerminalProcessing},
       cOtherBits},
      {"already on: nothing to change or set back",
       cOtherBits | cVirtualTerminalProcessing,
       true,
       ConsoleOutput::Escapes,
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    FakeModeCalls console;
    console.mode = c.mode;
    console.refuseSet = c.refuseSet;
    const EscapeSwitch result = EnableEscapes(console);
    EXPECT_EQ(result.output, c.output) << c.what;
    EXPECT_EQ(console.setCalls, c.setCalls) << c.what;
    EXPECT_EQ(result.previousMode, c.previousMode) << c.what;
  }
}

// ---- UTF-8 in pieces ----

TEST(ConsoleText, EveryCutOfValidTextGivesTheSameCharacters) {
  // One, two, three and four bytes a character; the last two as a surrogate pair.
  const std::string text = "A\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80Z";
  const std::u16string expected = u"A\u00FC\u20AC\U0001F600Z";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    ConsoleTextDecoder decoder;
    std::u16string got = decoder.Decode(text.substr(0, cut));
    got += decoder.Decode(text.substr(cut));
    got += decoder.Finish();
    EXPECT_EQ(got, expected) << "cut after " << cut << " bytes";
  }
  // A byte at a time, too.
  ConsoleTextDecoder decoder;
  std::u16string got;
  for (const char c : text) got += decoder.Decode(std::string(1, c));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(decoder.Finish(), u"");
}

TEST(ConsoleText, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string shown;
  };
  const Case cases[] = {
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"lead byte without its continuation", "a\xC3(z", u"a\uFFFD(z"},
      {"byte that starts nothing", "a\xFFz", u"a\uFFFDz"},
      {"overlong slash", "a\xC0\xAFz", u"a\uFFFD\uFFFDz"},
      {"encoded surrogate", "\xED\xA0\x80!", u"\uFFFD\uFFFD\uFFFD!"},
      {"good text after a bad byte", "\xFE\xC3\xBC", u"\uFFFD\u00FC"},
  };
  for (const Case& c : cases) {
    ConsoleTextDecoder decoder;
    std::u16string got = decoder.Decode(c.bytes);
    got += decoder.Finish();
    EXPECT_EQ(got, c.shown) << c.what;
  }
  // A sequence still cut off at the end is kept until then, and shown as U+FFFD.
  ConsoleTextDecoder decoder;
  EXPECT_EQ(decoder.Decode("ok\xE2\x82"), u"ok");
  EXPECT_EQ(decoder.Finish(), u"\uFFFD\uFFFD");
}

// A stream as the program writes it, over a buffer whose sink records each write.
class ConsoleStreamTest : public ::testing::Test {
protected:
  std::vector<std::u16string> writes_;
  bool sinkFails_ = false;
  ConsoleStreamBuf buffer_{[this](std::u16string_view text) {
    if (sinkFails_) return false;
    writes_.emplace_back(text);
    return true;
  }};
  std::ostream out_{&buffer_};

  std::u16string All() const {
    std::u16string all;
    for (const auto& w : writes_) all += w;
    return all;
  }
};

TEST_F(ConsoleStreamTest, WritesALineAtATimeAndOnFlush) {
  out_ << "J\xC3\xBCrgen";
  EXPECT_TRUE(writes_.empty()); // no line end yet
  out_ << '\n';
  EXPECT_EQ(writes_, std::vector<std::u16string>{u"J\u00FCrgen\n"});
  out_ << "[####] 25%" << std::flush; // the bar: flushed without a line end
  EXPECT_EQ(writes_.back(), u"[####] 25%");
  out_ << "\r\x1b[K" << 'x' << std::endl;
  EXPECT_EQ(writes_.back(), u"\r\x1b[Kx\n");
}

TEST_F(ConsoleStreamTest, ACharacterCutByAFlushWaitsForItsRest) {
  out_ << "\xC3" << std::flush;
  out_ << "\xBC" << std::flush;
  out_ << "\xF0\x9F" << std::flush << "\x98\x80\n";
  EXPECT_EQ(All(), u"\u00FC\U0001F600\n");
  for (const auto& w : writes_) EXPECT_FALSE(w.empty()); // nothing written for a lone start
}

TEST_F(ConsoleStreamTest, ALongLineIsWrittenWhenTheBufferIsFullCuttingNoCharacter) {
  // A byte at a time: the buffer fills in the middle of a three-byte character now and then.
  for (int i = 0; i < 1000; ++i)
    for (const char c : std::string("\xE2\x82\xAC")) out_.put(c);
  EXPECT_GT(writes_.size(), 1u); // written before the line ended
  out_.flush();
  EXPECT_EQ(All(), std::u16string(1000, u'\u20AC'));
}

TEST_F(ConsoleStreamTest, CloseWritesACutOffEndAsReplacementAndLaterWritesFail) {
  out_ << "end\xE2\x82";
  EXPECT_TRUE(buffer_.Close());
  EXPECT_EQ(All(), u"end\uFFFD\uFFFD");
  out_ << "more" << std::flush;
  EXPECT_TRUE(out_.bad());
  EXPECT_EQ(All(), u"end\uFFFD\uFFFD");
}

TEST_F(ConsoleStreamTest, AFailingConsoleFailsTheStreamAsAClosedPipeWould) {
  sinkFails_ = true;
  out_ << "gone\n";
  EXPECT_TRUE(out_.bad());
}

} // namespace
} // namespace zol::platform
