// The start-up options given as plain arguments, and the internal-mode setting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "options/StartupOptions.h"
#include "support/TestFolder.h"

namespace zol {
namespace {

using Args = std::vector<std::string>;

// An argument counts when it starts with the prefix and has at least one more character. That is
// why "xcc:-", the bare "c" and "cc:" itself all lead to the default.
TEST(GetParamValue, FirstLongerArgumentWithThePrefixWins) {
  struct Case {
    Args args;
    const char* prefix;
    const char* def;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"prog", "cc:-"}, "cc:", "", "-"},
      {{"prog", "CC:-"}, "cc:", "", "-"},         // letter case of the prefix does not matter
      {{"prog", "cC:Xy"}, "cc:", "", "Xy"},       // the value keeps its case
      {{"prog", "cc:"}, "cc:", "d", "d"},         // as long as the prefix: never matches
      {{"prog", "cc:", "cc:x"}, "cc:", "d", "x"}, // ... and the search goes on
      {{"prog", "mf:-", "mf:+"}, "mf:", "", "-"}, // the first one wins
      {{"cc:-"}, "cc:", "d", "d"},                // argument 0 is the program path
      {{"prog", "xcc:-", "c"}, "cc:", "d", "d"},
      {{"prog", "f:+"}, "f:", "-", "+"},
      {{"prog"}, "f:", "-", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetParamValue(c.args, c.prefix, c.def), c.expected) << c.args.back();
}

TEST(GetParamValue, ValueIsCutAfter1000Characters) {
  // The limit applies to the value without its prefix: of the 1503 characters in the argument, 3
  // are the prefix, 1000 are returned and 500 are dropped.
  const std::string value(1500, 'v');
  EXPECT_EQ(GetParamValue({"prog", "cc:" + value}, "cc:", ""), value.substr(0, 1000));
}

TEST(StartupOptions, EvaluationByModeAndArguments) {
  struct Case {
    bool intern;
    Args args;
    StartupOptions expected; // compareClass, clearsMeasurements, internLevel
  };
  // Level 0 is normal mode, 1 is internal mode and 2 is internal mode with f:+. The values must
  // match exactly: "f:+x" leaves level 1, and "cc:X" leaves the class comparison on. Outside
  // internal mode cc: and f: have no effect, while mf:+ works in both modes.
  const std::vector<Case> cases = {
      {false, {"prog"}, {true, false, 0}},
      {true, {"prog"}, {true, false, 1}},
      {true, {"prog", "CC:-"}, {false, false, 1}},
      {true, {"prog", "cc:X"}, {true, false, 1}},
      {false, {"prog", "cc:-", "f:+"}, {true, false, 0}}, // internal mode only
      {false, {"prog", "mf:+"}, {true, true, 0}},         // always
      {true, {"prog", "mf:+"}, {true, true, 1}},
      {false, {"prog", "mf:-", "mf:+"}, {true, false, 0}}, // the first decides
      {false, {"prog", "mf:x"}, {true, false, 0}},
      {true, {"prog", "f:+"}, {true, false, 2}},
      {true, {"prog", "F:+"}, {true, false, 2}},
      {true, {"prog", "f:-"}, {true, false, 1}},
      {true, {"prog", "f:+x"}, {true, false, 1}},
      {true, {"prog", "cc:-", "mf:+", "f:+", "other"}, {false, true, 2}},
  };
  for (const auto& c : cases) {
    const StartupOptions o = EvaluateStartupOptions(c.intern, c.args);
    EXPECT_EQ(o, c.expected) << "intern " << c.intern << " last arg " << c.args.back() << " -> cc " << o.compareClass
                             << " mf " << o.clearsMeasurements << " level " << o.internLevel;
  }
}

TEST(InternSetting, OnlyAnIntegerEqualToTheCodeCounts) {
  struct Case {
    const char* value;
    bool expected;
  };
  // Blanks around the number, quotes, a plus sign and leading zeros are tolerated. Other notations
  // are not, even with the right value: 0x1267 is 4711 in hexadecimal and is still refused. The
  // 20-digit number does not fit in 64 bits and must be refused, not wrapped.
  const std::vector<Case> cases = {
      {"4711", true},     {" 4711 ", true},
      {"\"4711\"", true}, {"+4711", true},
      {"4712", false},    {"04711", true},
      {"", false},        {"abc", false},
      {"4711x", false},   {"47 11", false},
      {"0x1267", false},  {"-4711", false},
      {"4711.0", false},  {"99999999999999999999", false},
  };
  for (const auto& c : cases) EXPECT_EQ(InternValueMatches(c.value, 4711), c.expected) << c.value;
  EXPECT_FALSE(InternValueMatches("0", 0)); // a code that is not positive never matches
  // With a code of 0 or less, the rule above would make internal mode impossible to switch on.
  EXPECT_GT(InternCode(), 0);
}

class InternFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned. The
    // optional keeps an unset variable apart from one set to an empty text, so that TearDown can
    // restore either state.
    if (old != nullptr) oldXdg_ = old;
    // An output stream creates a file but not its folder, so WriteSettings depends on this.
    std::filesystem::create_directories(dir_ / "Quendaro");
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (oldXdg_) ::setenv("XDG_CONFIG_HOME", oldXdg_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  // The temporary stream is closed at the end of the statement, so the content is in the file
  // before the next IsIntern call. Opening it truncates the file, and each case replaces the one
  // before.
  void WriteSettings(const std::string& content) { std::ofstream(dir_ / "Quendaro" / "Zol.conf") << content; }

  test::TestFolder folder_{"zol-settings"};
  // Initialised from folder_, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  const std::filesystem::path dir_ = folder_.ConfigHome();
  std::optional<std::string> oldXdg_;
};

TEST_F(InternFileTest, SettingsFileDecidesInternalMode) {
  const std::string code = std::to_string(InternCode());
  EXPECT_EQ(SettingsFilePath(), dir_ / "Quendaro" / "Zol.conf");
  // Has to come before the first WriteSettings, while the folder is still empty.
  EXPECT_FALSE(IsIntern()); // no file
  struct Case {
    std::string content;
    bool expected;
  };
  // The section decides as well as the key, and the key's letter case matters: "Intern" is a
  // different key. The wrong-code case uses the code plus 1, so it stays wrong whatever the code
  // is.
  const std::vector<Case> cases = {
      {"[General]\nintern=" + code + "\n", true},
      {"; comment\n[General]\nother=1\nintern = " + code + "\n", true},
      {"intern=" + code + "\n", true}, // before any section: [General]
      {"[Other]\nintern=" + code + "\n", false},
      {"[General]\nintern=abc\n", false},
      {"[General]\nIntern=" + code + "\n", false},
      {"[General]\nintern=" + std::to_string(InternCode() + 1) + "\n", false},
      {"[General]\n", false},
  };
  for (const auto& c : cases) {
    WriteSettings(c.content);
    // The file changes between calls in one process, so this also requires IsIntern to read it
    // anew and not keep an earlier answer.
    EXPECT_EQ(IsIntern(), c.expected) << c.content;
  }
}

TEST_F(InternFileTest, SettingsPathThatIsNotAFileIsNormalMode) {
  // A FIFO would block a plain open for ever; a folder cannot be read.
  const auto path = dir_ / "Quendaro" / "Zol.conf";
  // Must stop the test on failure: with nothing at the path, IsIntern would also return false and
  // the check below would prove nothing.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(IsIntern());
  // The name has to be free again, since a folder cannot be created where the FIFO still exists.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_FALSE(IsIntern());
}

} // namespace
} // namespace zol
