#include "firmware/ble/RunDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zol {
namespace {
namespace fs = std::filesystem;

TEST(RunDir, PrivateUniqueAndRemovedWithItsFiles) {
  fs::path kept;
  {
    TRunDir a;
    TRunDir b;
    EXPECT_NE(a.Path(), b.Path());
    kept = fs::path(a.Path());
    struct stat st{};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const char data[] = "#!/bin/sh\n";
    WriteWholeFile(kept / "zol_ble_dfu.exe", data, sizeof data - 1, true);
    WriteWholeFile(kept / "zol_data.zip", data, 3, false);
    ASSERT_EQ(::stat((kept / "zol_ble_dfu.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::file_size(kept / "zol_data.zip"), 3u);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(RunDir, WriteReplacesAnExistingFileAndRefusesAMissingFolder) {
  TRunDir d;
  const fs::path f = fs::path(d.Path()) / "zol_data.zip";
  WriteWholeFile(f, "abcdef", 6, false);
  WriteWholeFile(f, "xy", 2, false);
  EXPECT_EQ(fs::file_size(f), 2u);
  EXPECT_THROW(WriteWholeFile(fs::path(d.Path()) / "missing" / "f", "x", 1, false), std::runtime_error);
}

} // namespace
} // namespace zol
