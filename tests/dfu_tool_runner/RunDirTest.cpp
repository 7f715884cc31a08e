#include "dfu_tool_runner/RunDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

namespace zol {
namespace {
namespace fs = std::filesystem;

TEST(RunDir, PrivateUniqueAndRemovedWithItsFiles) {
  fs::path kept;
  {
    RunDir a;
    RunDir b;
    EXPECT_NE(a.Dir(), b.Dir());
    kept = a.Dir();
    EXPECT_EQ(RunDir::OwnerOf(kept.filename().string()), static_cast<std::uint32_t>(::getpid()));
    struct stat st {};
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
  RunDir d;
  const fs::path f = d.Dir() / "zol_data.zip";
  WriteWholeFile(f, "abcdef", 6, false);
  WriteWholeFile(f, "xy", 2, false);
  EXPECT_EQ(fs::file_size(f), 2u);
  EXPECT_THROW(WriteWholeFile(d.Dir() / "missing" / "f", "x", 1, false), ERunFolder);
}

TEST(RunDir, OwnerIsReadOnlyFromOurOwnNamePattern) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"zolke_1234_aB3xYz", 1234u},
      {"zolke_7_1", 7u},
      {"zolke_1234_", std::nullopt},
      {"zolke__abc", std::nullopt},
      {"zolke_12a_abc", std::nullopt},
      {"zolke_0_abc", std::nullopt},
      {"zolke_99999999999_abc", std::nullopt},
      {"zolke_12_ab.c", std::nullopt},
      {"ble_dfu_1234_abc", std::nullopt},
      {"xzolke_12_abc", std::nullopt},
  };
  for (const auto& [name, owner] : cases) EXPECT_EQ(RunDir::OwnerOf(name), owner) << name;
}

// A pid that surely belongs to no process: a child that has ended and been reaped.
pid_t DeadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(RunDir, StaleFoldersOfEndedProcessesAreRemovedAndNothingElse) {
  const fs::path base = fs::temp_directory_path() / ("zol_rundir_test_" + std::to_string(::getpid()));
  const fs::path outside = base.string() + "_outside";
  fs::create_directories(base);
  fs::create_directories(outside / "keep");
  const std::string dead = std::to_string(DeadPid());
  const std::string self = std::to_string(::getpid());

  const fs::path stale = base / ("zolke_" + dead + "_abc123");
  fs::create_directories(stale / "unpacked");
  WriteWholeFile(stale / "zol_data.zip", "zip", 3, false);
  fs::create_symlink(outside, stale / "link"); // followed, this would empty the outside folder
  const fs::path linkNamedLikeOne = base / ("zolke_" + dead + "_lnk");
  fs::create_directory_symlink(outside, linkNamedLikeOne);
  const fs::path fileNamedLikeOne = base / ("zolke_" + dead + "_file");
  WriteWholeFile(fileNamedLikeOne, "x", 1, false);
  const fs::path alive = base / "zolke_1_abc";                // init lives
  const fs::path ours = base / ("zolke_" + self + "_abc");    // this process's own
  const fs::path foreign = base / ("other_" + dead + "_abc"); // not our name
  for (const auto& d : {alive, ours, foreign}) fs::create_directories(d);

  RunDir::RemoveStale(base);

  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::is_symlink(linkNamedLikeOne));
  EXPECT_TRUE(fs::exists(fileNamedLikeOne));
  for (const auto& d : {alive, ours, foreign}) EXPECT_TRUE(fs::is_directory(d)) << d;
  EXPECT_TRUE(fs::is_directory(outside / "keep"));
  fs::remove_all(base);
  fs::remove_all(outside);
}

} // namespace
} // namespace zol
