// Private temporary folders: fresh names after the prefix, removed with what they hold, handed over
// by a move, and a refusal with the system's reason.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "platform/Path.h"
#include "platform/TempFolder.h"

namespace zol::platform {
namespace {
namespace fs = std::filesystem;

// A base of the test's own, named in several scripts: Windows must keep every letter.
struct UnicodeBase {
  TempFolder outer{fs::temp_directory_path(), "zol_tempfolder_test_"};
  fs::path path =
      outer.Path() / PathFromUtf8("J\xC3\xBCrgen \xD0\xAE\xD1\x80\xD0\xB8\xD0\xB9 \xE6\x97\xA5\xE6\x9C\xAC");
  UnicodeBase() { fs::create_directory(path); }
};

TEST(TempFolder, FreshFoldersUnderAUnicodeBaseGoWithWhatTheyHold) {
  const UnicodeBase base;
  fs::path kept;
  {
    const TempFolder a(base.path, "zolke_7_");
    const TempFolder b(base.path, "zolke_7_");
    EXPECT_NE(a.Path(), b.Path());
    kept = a.Path();
    EXPECT_EQ(kept.parent_path(), base.path);
    const std::string name = Utf8FromPath(kept.filename());
    ASSERT_EQ(name.size(), 8u + 6u) << name;
    EXPECT_TRUE(name.starts_with("zolke_7_")) << name;
    EXPECT_TRUE(fs::is_directory(kept));
    fs::create_directory(kept / "unpacked");
    std::ofstream(kept / "unpacked" / "zol_data.zip") << "zip";
  }
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::is_empty(base.path));
}

TEST(TempFolder, MovingHandsTheFolderOver) {
  const UnicodeBase base;
  TempFolder first(base.path, "a-");
  const fs::path firstPath = first.Path();
  std::optional<TempFolder> owner(std::move(first));
  EXPECT_TRUE(first.Path().empty());
  EXPECT_EQ(owner->Path(), firstPath);

  TempFolder second(base.path, "b-");
  const fs::path secondPath = second.Path();
  { TempFolder gone(std::move(first)); } // an empty owner removes nothing
  EXPECT_TRUE(fs::is_directory(firstPath));

  *owner = std::move(second); // the folder held before goes, the new one stays
  EXPECT_FALSE(fs::exists(firstPath));
  EXPECT_TRUE(fs::is_directory(secondPath));
  owner.reset();
  EXPECT_FALSE(fs::exists(secondPath));
}

TEST(TempFolder, MissingBaseIsRefusedWithTheSystemsReason) {
  const UnicodeBase base;
  try {
    const TempFolder t(base.path / "missing", "x-");
    ADD_FAILURE() << "made " << t.Path();
  } catch (const TempFolderError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_TRUE(fs::is_empty(base.path));
}

// POSIX only: the folder is the user's alone from the start.
TEST(TempFolder, PrivateToTheUser) {
  const UnicodeBase base;
  const TempFolder t(base.path, "p-");
  EXPECT_EQ(fs::status(t.Path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

} // namespace
} // namespace zol::platform
