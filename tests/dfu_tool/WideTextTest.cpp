// The tool's text conversions (UTF-8 inside, UTF-16 at the system's calls on Windows) and the run
// over a package in a folder whose name no single ANSI code page holds: command-line check, unpack
// with member names in such letters, temporary folder and log file there. Built for Linux and for
// Windows (run under Wine); the expected paths are made from u8 literals by the standard library.
#include "dfu_tool/Cli.h"
#include "dfu_tool/CommandLine.h"
#include "dfu_tool/DfuRunner.h"
#include "dfu_tool/Log.h"
#include "dfu_tool/WideText.h"
#include "dfu_tool/RecordingTarget.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zoldfu {
namespace {

namespace fs = std::filesystem;

std::string Utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

// Cyrillic, Polish, Japanese and Latin-1 letters, a blank and a letter outside the BMP.
const std::u8string cMixed = u8"Юрий Łukasz 日本 Jürgen \U0001F600";

TEST(WideText, Utf8AndUtf16HoldTheSameLetters) {
  const struct {
    std::u8string utf8;
    std::u16string utf16;
  } cases[] = {
      {u8"", u""},
      {u8"plain COM3", u"plain COM3"},
      {u8"J\u00fcrgen \u00d8", u"J\u00fcrgen \u00d8"},
      {u8"\u042e\u0440\u0438\u0439 \u0141ukasz \u65e5\u672c", u"\u042e\u0440\u0438\u0439 \u0141ukasz \u65e5\u672c"},
      {u8"\u07ff\u0800\uffff", u"\u07ff\u0800\uffff"}, // the edges of the 2- and 3-byte forms
      {u8"\U0001F600", u"\xD83D\xDE00"},
      {u8"\U0010FFFF", u"\xDBFF\xDFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16FromUtf8(Utf8(c.utf8)), c.utf16) << Utf8(c.utf8);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), Utf8(c.utf8));
  }
}

TEST(WideText, InvalidUtf8IsAnErrorNamingItsOffset) {
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"ab\x80", "invalid UTF-8 byte 0x80 at offset 2"},   // stray continuation byte
      {"a\xFF", "invalid UTF-8 byte 0xFF at offset 1"},    // never in UTF-8
      {"x\xC3", "cut-off UTF-8 sequence at offset 1"},     // ends inside a letter
      {"\xE6\x97(", "cut-off UTF-8 sequence at offset 0"}, // a letter cut short by another
      {"\xC0\xAF", "overlong UTF-8 sequence at offset 0"}, // '/' in two bytes
      {"\xE0\x80\xAF", "overlong UTF-8 sequence at offset 0"},
      {"\xED\xA0\x80", "UTF-8 encoded surrogate at offset 0"},
      {"\xF4\x90\x80\x80", "UTF-8 value above U+10FFFF at offset 0"},
  };
  for (const auto& c : cases) {
    try {
      Utf16FromUtf8(c.bytes);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const TextError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(WideText, LoneSurrogatesAreAnError) {
  const struct {
    std::u16string units;
    std::string message;
  } cases[] = {
      {u"a\xD800", "lone UTF-16 high surrogate at offset 1"},
      {u"\xD83Dx", "lone UTF-16 high surrogate at offset 0"},
      {u"\xD83D\xD83D", "lone UTF-16 high surrogate at offset 0"},
      {u"ab\xDE00", "lone UTF-16 low surrogate at offset 2"},
  };
  for (const auto& c : cases) {
    try {
      Utf8FromUtf16(c.units);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const TextError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(WideText, PathsKeepEveryLetter) {
  const fs::path expected = fs::path(u8"C:/dfu/") / fs::path(cMixed);
  const fs::path made = PathFromUtf8(Utf8(u8"C:/dfu/") + Utf8(cMixed));
  EXPECT_EQ(made.native(), expected.native());
  EXPECT_EQ(Utf8FromPath(made), Utf8(u8"C:/dfu/") + Utf8(cMixed));
#ifdef _WIN32
  EXPECT_EQ(WideFromUtf8(Utf8(cMixed)), L"\u042e\u0440\u0438\u0439 \u0141ukasz \u65e5\u672c J\u00fcrgen \xD83D\xDE00");
  EXPECT_EQ(Utf8FromWide(L"\u65e5\u672c"), Utf8(u8"\u65e5\u672c"));
  // Windows names may hold what UTF-8 cannot: such a name is refused, never altered.
  EXPECT_THROW(PathFromUtf8("a\xFF"), TextError);
  EXPECT_THROW(Utf8FromPath(fs::path(std::wstring(L"a\xD800"))), TextError);
#endif
}

#ifdef _WIN32
TEST(WideText, SystemErrorTextIsOneLineOrNamesTheCode) {
  const std::string known = SystemErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(known.empty());
  EXPECT_EQ(known.find_first_of("\r\n"), std::string::npos) << known;
  EXPECT_NE(known.back(), ' ');
  EXPECT_EQ(SystemErrorText(0x2000FFFFUL), "Windows error 536936447");
}
#endif

// Writes a zip archive with libzip at a path of plain ASCII letters (libzip's narrow names).
void WriteZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* archive = zip_open(Utf8FromPath(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& [name, content] : members) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(archive), 0);
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(fs::file_size(path)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// Points the variable that names the system's temporary folder at `folder` for the test's time.
class TemporaryFolderVariable {
public:
  explicit TemporaryFolderVariable(const fs::path& folder) {
#ifdef _WIN32
    std::wstring old(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(cName, old.data(), static_cast<DWORD>(old.size()));
    if (length > 0 && length < old.size()) {
      old.resize(length);
      old_ = std::move(old);
    }
    EXPECT_TRUE(SetEnvironmentVariableW(cName, folder.c_str()));
#else
    if (const char* old = std::getenv(cName)) {
      old_ = old;
    }
    ::setenv(cName, folder.c_str(), 1);
#endif
  }
  ~TemporaryFolderVariable() {
#ifdef _WIN32
    SetEnvironmentVariableW(cName, old_ ? old_->c_str() : nullptr);
#else
    if (old_) {
      ::setenv(cName, old_->c_str(), 1);
    } else {
      ::unsetenv(cName);
    }
#endif
  }
  TemporaryFolderVariable(const TemporaryFolderVariable&) = delete;
  TemporaryFolderVariable& operator=(const TemporaryFolderVariable&) = delete;

private:
#ifdef _WIN32
  static constexpr const wchar_t* cName = L"TMP";
  std::optional<std::wstring> old_;
#else
  static constexpr const char* cName = "TMPDIR";
  std::optional<std::string> old_;
#endif
};

using test::RecordingTarget;

class DfuToolInUnicodeFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
#ifdef _WIN32
    const auto pid = GetCurrentProcessId();
#else
    const auto pid = ::getpid();
#endif
    base_ = fs::temp_directory_path() / ("dfu_wide_text_test_" + std::to_string(pid));
    fs::remove_all(base_);
    dir_ = base_ / fs::path(cMixed);
    fs::create_directories(dir_ / fs::path(u8"temp \u017c"));
  }
  void TearDown() override {
    ConfigureLogging(spdlog::level::off, std::nullopt); // lets go of the log file
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  fs::path base_;
  fs::path dir_;
};

TEST_F(DfuToolInUnicodeFolderTest, PackageMembersTemporaryFolderAndLogKeepTheirNames) {
  const std::string bin = Utf8(u8"\u043f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435 \u65e5\u672c.bin");
  const std::string dat = Utf8(u8"init \u0142.dat");
  const fs::path plain = base_ / "package.zip";
  const std::string manifest =
      R"({"manifest": {"application": {"bin_file": ")" + bin + R"(", "dat_file": ")" + dat + R"("}}})";
  ASSERT_NO_FATAL_FAILURE(WriteZip(plain, {{"manifest.json", manifest}, {bin, "APPLICATION"}, {dat, "INIT"}}));
  const fs::path package = dir_ / fs::path(u8"paket \u00fc \u0416.zip");
  fs::copy_file(plain, package);

  // The command line takes the package by its UTF-8 name.
  const auto processed =
      ProcessCommandLine("zol-ble-dfu", {"--zol", "-p", "COM9", "-pkg", Utf8FromPath(package), "-cd", "0"});
  ASSERT_TRUE(std::holds_alternative<CliOptions>(processed));
  const CliOptions options = std::get<CliOptions>(processed);
  EXPECT_TRUE(fs::equivalent(options.package, package)) << Utf8FromPath(options.package);

  const fs::path temp = dir_ / fs::path(u8"temp \u017c");
  {
    TemporaryFolderVariable variable(temp);
    RecordingTarget target;
    DfuRunner runner(options.package, target, 0, [](std::chrono::seconds) {});
    EXPECT_TRUE(fs::equivalent(runner.TemporaryFolder().parent_path(), temp)) << Utf8FromPath(runner.TemporaryFolder());
    EXPECT_TRUE(fs::is_regular_file(runner.UnpackedFolder() / fs::path(std::u8string(bin.begin(), bin.end()))));
    runner.SendImages();
    EXPECT_EQ(target.events, (std::vector<std::string>{"open", "init INIT", "firmware APPLICATION", "close"}));
  }
  EXPECT_TRUE(fs::is_empty(temp));

  const fs::path logFile = dir_ / fs::path(u8"\u0436\u0443\u0440\u043d\u0430\u043b \u0142.log");
  ConfigureLogging(spdlog::level::err, Utf8FromPath(logFile));
  Log().error("recorded in {}", Utf8(cMixed));
  ConfigureLogging(spdlog::level::off, std::nullopt);
  EXPECT_NE(ReadText(logFile).find("recorded in " + Utf8(cMixed)), std::string::npos) << ReadText(logFile);
}

} // namespace
} // namespace zoldfu
