// Package reading and the update run over it, with small zips made here and a target that records
// what it is asked to do.
#include "dfu_tool/DfuError.h"
#include "dfu_tool/DfuPackage.h"
#include "dfu_tool/DfuRunner.h"
#include "dfu_tool/ZipFixture.h"
#include "dfu_tool/RecordingTarget.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace zoldfu {
namespace {

using test::ManifestImage;
using test::ManifestJson;
using test::WriteZip;
using test::ZipMember;

using test::RecordingTarget;

// Gives each test its own folder and a fresh target whose events list records, in order, what the
// runner did. Runners made here report into target_, so they must not outlive the fixture.
class DfuRunnerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name together keep tests running in parallel out of each other's
    // folders. The path is worked out before TMPDIR is changed, so dir_ lies in the system's
    // temporary folder.
    dir_ = std::filesystem::temp_directory_path() / ("dfu_runner_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder of the same name; its files would upset the
    // checks for emptiness and absence.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Keep the runner's own temporary folders here, so the test can see that they are removed.
    tmp_ = dir_ / "tmp";
    std::filesystem::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  // TMPDIR goes first because the folder it names is about to be deleted. Left set, it would make
  // temp_directory_path throw in the next SetUp of the same process.
  void TearDown() override {
    ::unsetenv("TMPDIR");
    std::filesystem::remove_all(dir_);
  }

  // Every call writes to the same package.zip, so a later package takes the place of an earlier
  // one within a test.
  std::filesystem::path Zip(const std::vector<ZipMember>& members) {
    const auto path = dir_ / "package.zip";
    WriteZip(path, members);
    return path;
  }

  // Waiting is replaced by a "wait N" event, so no test really sleeps. The default delay of 0
  // leaves no wait event at all, while nullopt selects the runner's own default, seen as "wait 3".
  DfuRunner Runner(const std::filesystem::path& package, std::optional<std::int64_t> delay = 0) {
    return DfuRunner(package, target_, delay,
                     [this](std::chrono::seconds s) { target_.events.push_back("wait " + std::to_string(s.count())); });
  }

  // Holds only once each runner of the test is destroyed, since a living one keeps its unpacked
  // files under tmp_.
  bool TempIsEmpty() const { return std::filesystem::is_empty(tmp_); }

  std::filesystem::path dir_;
  std::filesystem::path tmp_;
  RecordingTarget target_;
};

// Returns the message of a DfuError, or a marker that matches no expected message. Other exception
// types are not caught and fail the test.
std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DfuError& e) {
    return e.what();
  }
  return "<no failure>";
}

TEST_F(DfuRunnerTest, SendsImagesInFixedOrderEachWithDelayAndOwnOpening) {
  // The manifest lists the application first; the SoftDevice still goes first.
  const auto package = Zip({
      {"manifest.json", ManifestJson({{"application", "app.bin", "app.dat"}, {"softdevice", "sd.bin", "sd.dat"}})},
      {"app.bin", "APPLICATION"},
      {"app.dat", "app-init"},
      {"sd.bin", "SOFTDEVICE-IMAGE"},
      {"sd.dat", "sd-init"},
  });
  {
    // The enclosing block destroys the runner before TempIsEmpty is asked below.
    auto r = Runner(package, std::nullopt);
    EXPECT_EQ(r.Images(), (std::vector<ImageKind>{ImageKind::Softdevice, ImageKind::Application}));
    // Only the firmware files count: 11 bytes of APPLICATION and 16 of SOFTDEVICE-IMAGE, without
    // the init packets.
    EXPECT_EQ(r.TotalSize(), 11U + 16U);
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix; the
    // rest of the folder name varies.
    EXPECT_EQ(r.TemporaryFolder().filename().string().rfind("ble_dfu_", 0), 0U);
    EXPECT_EQ(r.UnpackedFolder(), r.TemporaryFolder() / "unpacked_zip");
    r.SendImages();
  }
  EXPECT_EQ(target_.events,
            (std::vector<std::string>{"wait 3", "open", "init sd-init", "firmware SOFTDEVICE-IMAGE", "close", "wait 3",
                                      "open", "init app-init", "firmware APPLICATION", "close"}));
  EXPECT_TRUE(TempIsEmpty());
}

// An image entry with no files named is skipped rather than refused. Unknown keys are tolerated
// beside "manifest", unlike inside it, where the next test expects a failure.
TEST_F(DfuRunnerTest, ManifestWithoutImagesSendsNothing) {
  const auto package = Zip({{"manifest.json", R"({"manifest": {"application": {}}, "comment": 1})"}});
  auto r = Runner(package);
  EXPECT_TRUE(r.Images().empty());
  EXPECT_EQ(r.TotalSize(), 0U);
  r.SendImages();
  EXPECT_TRUE(target_.events.empty());
}

TEST_F(DfuRunnerTest, UnreadablePackagesFailBeforeAnythingIsSent) {
  const auto notZip = dir_ / "not.zip";
  std::ofstream(notZip) << "this is no zip archive";
  const struct {
    const char* what;
    // Called in the loop rather than while the table is built, because the packages share one path
    // and the last one written would otherwise serve for all.
    std::function<std::filesystem::path()> make;
    std::string expected; // start of the message
  } cases[] = {
      {"missing file", [&] { return dir_ / "absent.zip"; },
       "Package " + (dir_ / "absent.zip").string() + " not found."},
      {"not a zip", [&] { return notZip; }, "Package " + notZip.string() + " is not a readable zip archive"},
      {"no manifest",
       [&] {
         return Zip({{"app.bin", "x"}});
       },
       "Package has no manifest.json"},
      {"bad json",
       [&] {
         return Zip({{"manifest.json", "{"}});
       },
       "manifest.json is not valid JSON"},
      {"no manifest key",
       [&] {
         return Zip({{"manifest.json", R"({"images": {}})"}});
       },
       "manifest.json has no"},
      {"extra image kind",
       [&] {
         return Zip({{"manifest.json", R"({"manifest": {"firmware": {"bin_file": "a"}}})"}});
       },
       "Unexpected key \"firmware\""},
      {"extra key in image",
       [&] {
         return Zip(
             {{"manifest.json", R"({"manifest": {"application": {"bin_file": "a", "dat_file": "b", "crc": 1}}})"}});
       },
       "Unexpected key \"crc\" in image \"application\""},
      {"extra key in metadata",
       [&] {
         return Zip({{"manifest.json",
                      R"({"manifest": {"application": {"bin_file": "a", "dat_file": "b",
                          "info_read_only_metadata": {"fw_version": 1, "colour": "red"}}}})"}});
       },
       "Unexpected key \"colour\""},
      {"image not an object",
       [&] {
         return Zip({{"manifest.json", R"({"manifest": {"application": "a.bin"}})"}});
       },
       "image \"application\" of manifest.json is not an object"},
  };
  for (const auto& c : cases) {
    const auto path = c.make();
    // Constructing the runner is enough to fail; SendImages is never reached. The check for
    // emptiness below then shows that a constructor that throws leaves no folder behind.
    const auto message = FailureOf([&] { Runner(path); });
    EXPECT_EQ(message.rfind(c.expected, 0), 0U) << c.what << ": " << message;
    EXPECT_TRUE(TempIsEmpty()) << c.what;
  }
  EXPECT_TRUE(target_.events.empty());
}

// Size bounds come from the archive's directory, before anything is written: at a bound a member is
// taken, one byte above it the package is refused with the member's name.
TEST_F(DfuRunnerTest, OversizedMembersAreRefusedBeforeAnythingIsWritten) {
  // Pads a valid manifest with trailing spaces, which JSON allows, so that size is the only thing
  // that differs between the cases.
  const auto manifestOf = [](std::size_t size) {
    std::string text = R"({"manifest": {}})";
    text.resize(size, ' ');
    return text;
  };
  const std::string emptyManifest = ManifestJson({});
  // Exactly one member's limit, 4194304 bytes. Four of them make 16777216, just the package limit,
  // so in the last case a fifth member of one byte tips the sum although each member is within its
  // own bound.
  const std::string block(cMaxMemberBytes, 'x');
  const struct {
    const char* what;
    std::vector<ZipMember> members;
    std::string failure; // empty: extracted
  } cases[] = {
      {"manifest at its bound", {{"manifest.json", manifestOf(cMaxManifestBytes)}}, ""},
      {"manifest above it",
       {{"manifest.json", manifestOf(cMaxManifestBytes + 1)}},
       "Member \"manifest.json\" of the package is too large: 1048577 bytes (at most 1048576)"},
      {"manifest under another spelling of its path",
       {{"./manifest.json", manifestOf(cMaxManifestBytes + 1)}},
       "Member \"./manifest.json\" of the package is too large"},
      {"member at its bound", {{"manifest.json", emptyManifest}, {"app.bin", block}}, ""},
      {"member above it",
       {{"manifest.json", emptyManifest}, {"app.bin", block + "y"}},
       "Member \"app.bin\" of the package is too large: 4194305 bytes (at most 4194304)"},
      {"members together above the package bound",
       {{"a", block}, {"b", block}, {"c", block}, {"d", block}, {"e", "1"}},
       "Package is too large: with member \"e\" its members hold 16777217 bytes (at most 16777216)"},
  };
  for (const auto& c : cases) {
    const auto package = Zip(c.members);
    const auto destination = dir_ / "unpacked";
    // Clears what the previous case extracted, so that the existence checks speak for this case
    // alone.
    std::filesystem::remove_all(destination);
    // Extraction does not look for a manifest, which is why the last case can do without one.
    const auto message = FailureOf([&] { ExtractPackage(package, destination); });
    if (c.failure.empty()) {
      EXPECT_EQ(message, "<no failure>") << c.what;
      EXPECT_TRUE(std::filesystem::exists(destination / c.members.back().name)) << c.what;
      continue;
    }
    EXPECT_EQ(message.rfind(c.failure, 0), 0U) << c.what << ": " << message;
    EXPECT_FALSE(std::filesystem::exists(destination)) << c.what;
  }
}

// A missing file or key does not stop the runner from being constructed. TotalSize needs just the
// firmware file, so it gives 3 for "APP" even though no init packet is named.
TEST_F(DfuRunnerTest, FilesMissingFromThePackageFailWhenNeeded) {
  const auto package = Zip({
      {"manifest.json", R"({"manifest": {"application": {"bin_file": "app.bin"}}})"},
      {"app.bin", "APP"},
  });
  auto r = Runner(package);
  EXPECT_EQ(r.TotalSize(), 3U);
  // The init packet is first needed after the port was opened; the port is closed again.
  EXPECT_EQ(FailureOf([&] { r.SendImages(); }), "Image \"application\" of the manifest has no \"dat_file\"");
  // Neither "init" nor "firmware" was recorded, so nothing was sent before the failure.
  EXPECT_EQ(target_.events, (std::vector<std::string>{"open", "close"}));

  const auto noBin = Zip({{"manifest.json", ManifestJson({{"application", "gone.bin", "app.dat"}})}, {"app.dat", "d"}});
  auto r2 = Runner(noBin);
  EXPECT_EQ(FailureOf([&] { (void)r2.TotalSize(); }),
            "File \"gone.bin\" named in the manifest is missing from the package");
}

TEST_F(DfuRunnerTest, MembersThatClimbOutLandInsideTheUnpackedFolder) {
  const auto outside = dir_ / "escaped.bin";
  const auto package = Zip({
      {"manifest.json", ManifestJson({{"application", "../../escaped.bin", "/abs/app.dat"}})},
      {"../../escaped.bin", "CLIMBER"},
      {"/abs/app.dat", "ABS"},
      {"link.bin", "/etc/passwd", true},
  });
  auto r = Runner(package);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::is_regular_file(r.UnpackedFolder() / "escaped.bin"));
  EXPECT_TRUE(std::filesystem::is_regular_file(r.UnpackedFolder() / "abs" / "app.dat"));
  // A symbolic-link member becomes a plain file holding the link text, never a link.
  const auto link = r.UnpackedFolder() / "link.bin";
  // is_symlink looks at the entry itself, while the stream below would follow a link and read the
  // file it points to. The text comparison therefore also tells the two apart.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  std::ifstream in(link);
  std::ostringstream text; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/etc/passwd");
  // The manifest's names are mapped the same way, so the image is found inside the package.
  r.SendImages();
  EXPECT_EQ(target_.events, (std::vector<std::string>{"open", "init ABS", "firmware CLIMBER", "close"}));
}

// The package is valid and has no images, so the delay of -1 is the only reason to fail, and it is
// refused on construction.
TEST_F(DfuRunnerTest, NegativeConnectDelayIsRefused) {
  const auto package = Zip({{"manifest.json", ManifestJson({})}});
  EXPECT_EQ(FailureOf([&] { Runner(package, -1); }).rfind("Connect delay must not be negative", 0), 0U);
}

// A ".." is simply left out and does not cancel the part before it, so a/../../b becomes a/b and
// not b. Backslashes separate parts too, a drive such as C: is dropped, and a name with nothing
// left gives an empty path.
TEST(DfuSafeMemberPath, DropsEverythingThatLeavesTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.bin", "a.bin"},   {"dir/a.bin", "dir/a.bin"},     {"../a.bin", "a.bin"}, {"/etc/a.bin", "etc/a.bin"},
      {"a/../../b", "a/b"}, {"..\\..\\win.bin", "win.bin"}, {"C:/x/y", "x/y"},     {"./.", ""},
      {"..", ""},
  };
  for (const auto& [in, out] : cases) {
    // generic_string writes forward slashes on every platform, so the expected texts hold
    // everywhere.
    EXPECT_EQ(SafeMemberPath(in).generic_string(), out) << in;
  }
}

} // namespace
} // namespace zoldfu
