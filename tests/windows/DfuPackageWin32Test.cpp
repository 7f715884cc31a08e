// The DFU tool's package reader on Windows: the carried package unpacked from and into folders with
// blanks and non-ASCII letters, and member names with drives, backslashes and ".." kept inside the
// unpack folder.
#include "dfu_tool/DfuError.h"
#include "dfu_tool/DfuPackage.h"
#include "windows/Scratch.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zoldfu {
namespace {

namespace fs = std::filesystem;

using zol::test::Scratch;

// Binary mode hands over the bytes unchanged, without the "\r\n" translation of Windows text
// streams. A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DfuPackageWin32, CarriedPackageUnpacksInFoldersWithBlanksAndNonAsciiLetters) {
  Scratch scratch(u8"zol pkg J\u00fcrgen \u00d8");
  // A path built from a u8 literal is read as UTF-8, whereas a plain char string would go through
  // the system's code page.
  const fs::path package = scratch.Dir() / fs::path(u8"paket \u00e4.zip");
  fs::copy_file(ZOL_BLE_PACKAGE_PATH, package);
  const fs::path unpacked = scratch.Dir() / fs::path(u8"entpackt \u00f8");
  ExtractPackage(package, unpacked);

  const Manifest manifest = ParseManifest(ReadText(unpacked / "manifest.json"));
  const auto& app = manifest.Image(ImageKind::Application);
  ASSERT_TRUE(app.has_value());
  // Ends the test before the dereferences below when either name is absent.
  ASSERT_TRUE(app->binFile && app->datFile);
  EXPECT_GT(fs::file_size(unpacked / *app->binFile), 0u);
  EXPECT_GT(fs::file_size(unpacked / *app->datFile), 0u);
}

TEST(DfuPackageWin32, MemberNamesThatLeaveTheFolderLandInsideIt) {
  Scratch scratch(u8"zol pkg escape");
  const fs::path package = scratch.Dir() / "evil.zip";
  const std::vector<std::string> names = {"C:\\Windows\\drive.txt", "..\\..\\up.txt", "\\\\server\\share\\unc.txt",
                                          "a/../../dots.txt", "/rooted.txt"};
  {
    int error = 0;
    zip_t* archive = zip_open(package.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << error;
    // With the last argument 0 libzip neither copies nor frees the buffer, and it reads it only in
    // zip_close, so the byte must outlive the loop.
    static const char body[] = "x";
    for (const auto& name : names) {
      zip_source_t* source = zip_source_buffer(archive, body, 1, 0);
      ASSERT_NE(source, nullptr);
      ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // The archive is written to disk only here, so this must come before ExtractPackage.
    ASSERT_EQ(zip_close(archive), 0);
  }
  const fs::path unpacked = scratch.Dir() / "out";
  ExtractPackage(package, unpacked);

  // Only the archive and the unpack folder in the scratch folder; every file below the latter.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(scratch.Dir())) top.push_back(e.path().filename().string());
  // The directory iterator gives no fixed order.
  std::sort(top.begin(), top.end());
  // Taken literally from "out", "a/../../dots.txt" would land beside it and show up here as a
  // third entry.
  EXPECT_EQ(top, (std::vector<std::string>{"evil.zip", "out"}));
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(unpacked))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, names.size());
  EXPECT_FALSE(fs::exists("C:\\Windows\\drive.txt"));
}

} // namespace
} // namespace zoldfu
