// The claim on a port: lock file names and contents, taking, refusing and replacing lock files in
// scratch folders, and claims on a real pseudo-terminal with real foreign processes holding it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/PortClaimPosix.h"
#include "comm/PortHolders.h"
#include "comm/UucpLock.h"
#include "support/PtyPair.h"
#include "support/SimProcess.h"
#include "support/SleepingProcess.h"

namespace zol {
namespace {

namespace fs = std::filesystem;
using test::DeadPid;
using test::PtyPair;
using test::SleepingProcess;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Sets a file's (or symlink's) modification time a minute back.
void Age(const fs::path& p) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 60;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << std::strerror(errno);
}

std::string Own() { return LockContent(::getpid()); }

class LockFolders : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zol-claim-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directory(root_ / "first");
    fs::create_directory(root_ / "second");
    places_ = {{(root_ / "first").string(), false}, {(root_ / "second").string(), false}};
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path First(const std::string& name) const { return root_ / "first" / name; }
  fs::path Second(const std::string& name) const { return root_ / "second" / name; }
  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / folder)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path root_;
  std::vector<LockPlace> places_;
};

TEST(UucpLockNames, DeviceToLockName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/ttyUSB0", "LCK..ttyUSB0"},
      {"/dev/pts/3", "LCK..pts_3"},
      {"/dev/serial/by-id/usb-x", "LCK..serial_by-id_usb-x"},
      {"/tmp/odd/port", "LCK..tmp_odd_port"},
  };
  for (const auto& [device, name] : cases) EXPECT_EQ(LockFileName(device), name) << device;
}

TEST(UucpLockNames, PidInLockContent) {
  EXPECT_EQ(LockContent(1234), "      1234\n");
  const std::int32_t binary = 4321;
  std::string binaryText(sizeof binary, '\0');
  std::memcpy(binaryText.data(), &binary, sizeof binary);
  const std::vector<std::pair<std::string, std::optional<pid_t>>> cases = {
      {"      1234\n", 1234},
      {"1234", 1234},
      {"  77 minicom user\n", 77}, // the pid first, more words after it
      {binaryText, 4321},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"0000000000\n", std::nullopt},
      {"-5\n", std::nullopt},
      {"12ab\n", std::nullopt},
      {"99999999999999999999\n", std::nullopt},
  };
  for (const auto& [text, pid] : cases) {
    EXPECT_EQ(ParseLockPid(std::span<const char>(text.data(), text.size())), pid) << '"' << text << '"';
  }
}

TEST_F(LockFolders, TakenInTheFirstPlaceAndRemovedWhenGivenUp) {
  {
    auto a = AcquireUucpLock("LCK..ttyX", places_);
    ASSERT_TRUE(a.Ok()) << a.Reason();
    EXPECT_EQ((*a)->Path(), First("LCK..ttyX").string());
    EXPECT_EQ(ReadText(First("LCK..ttyX")), Own());
    EXPECT_EQ(fs::status(First("LCK..ttyX")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Nothing else is left in the folder (the temporary file is gone).
    EXPECT_EQ(Entries("first"), std::vector<std::string>{"LCK..ttyX"});
  }
  EXPECT_TRUE(Entries("first").empty());
}

TEST_F(LockFolders, LiveLocksRefuseAndStaleOnesAreReplaced) {
  SleepingProcess other;
  const pid_t dead = DeadPid();
  const std::int32_t binaryPid = other.Pid();
  std::string binary(sizeof binaryPid, '\0');
  std::memcpy(binary.data(), &binaryPid, sizeof binaryPid);
  struct Case {
    const char* what;
    std::string content;
    bool old;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"live other process", LockContent(other.Pid()), false, true},
      {"live, binary pid", binary, false, true},
      {"no pid, just written", "garbage", false, true},
      {"owner gone", LockContent(dead), false, false},
      {"left over with our own pid", Own(), false, false},
      {"no pid, old", "garbage", true, false},
      {"empty, old", "", true, false},
  };
  for (const auto& c : cases) {
    // The foreign lock sits in the second place: every place is looked at.
    const fs::path foreign = Second("LCK..ttyX");
    WriteText(foreign, c.content);
    if (c.old) Age(foreign);
    auto a = AcquireUucpLock("LCK..ttyX", places_);
    if (c.refused) {
      EXPECT_FALSE(a.Ok()) << c.what;
      EXPECT_EQ(ReadText(foreign), c.content) << c.what << ": a live lock must stay";
      EXPECT_TRUE(Entries("first").empty()) << c.what;
    } else {
      ASSERT_TRUE(a.Ok()) << c.what << ": " << a.Reason();
      EXPECT_FALSE(fs::exists(foreign)) << c.what << ": the stale lock is gone";
      EXPECT_EQ(ReadText(First("LCK..ttyX")), Own()) << c.what;
    }
    fs::remove(foreign);
  }
  WriteText(Second("LCK..ttyX"), LockContent(other.Pid()));
  EXPECT_EQ(AcquireUucpLock("LCK..ttyX", places_).Reason(), "in use by sleep, pid " + std::to_string(other.Pid()));
}

TEST_F(LockFolders, SymlinksAreNeverFollowed) {
  // A link planted under the lock name, pointing at a file of someone else's.
  const fs::path victim = root_ / "victim";
  WriteText(victim, "precious");
  fs::create_symlink(victim, First("LCK..ttyX"));
  // Young: it could be a lock being made; refused, and the target is not touched.
  EXPECT_FALSE(AcquireUucpLock("LCK..ttyX", places_).Ok());
  EXPECT_EQ(ReadText(victim), "precious");
  // Old: stale; the link itself is replaced, the target still not touched.
  Age(First("LCK..ttyX"));
  auto a = AcquireUucpLock("LCK..ttyX", places_);
  ASSERT_TRUE(a.Ok()) << a.Reason();
  EXPECT_FALSE(fs::is_symlink(First("LCK..ttyX")));
  EXPECT_EQ(ReadText(First("LCK..ttyX")), Own());
  EXPECT_EQ(ReadText(victim), "precious");
}

TEST_F(LockFolders, PrivateFolderIsMadeAndAnOpenOneIsNotUsed) {
  const std::string priv = (root_ / "private").string();
  const std::vector<LockPlace> places = {{(root_ / "missing").string(), false}, {priv, true}};
  {
    auto a = AcquireUucpLock("LCK..ttyX", places);
    ASSERT_TRUE(a.Ok()) << a.Reason();
    struct stat st {};
    ASSERT_EQ(::lstat(priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ((*a)->Path(), priv + "/LCK..ttyX");
  }
  // Opened up to everyone, the folder is no longer trusted: neither used nor read.
  fs::permissions(priv, fs::perms::all);
  WriteText(priv + "/LCK..ttyX", Own());
  const auto a = AcquireUucpLock("LCK..ttyX", places);
  EXPECT_FALSE(a.Ok());
  EXPECT_NE(a.Reason().find("no lock file can be created"), std::string::npos) << a.Reason();
}

// ---- claims on a real pseudo-terminal ----

std::string LockIn(const std::vector<LockPlace>& places, const std::string& port) {
  return places.front().dir + "/" + LockFileName(ResolvePortDevice(port));
}

TEST_F(LockFolders, ClaimHoldsTheLockAndConflictsWithinTheProcess) {
  PtyPair pty;
  const std::string lock = LockIn(places_, pty.SlavePath());
  EXPECT_EQ(fs::path(lock).filename(), "LCK..pts_" + pty.SlavePath().substr(std::strlen("/dev/pts/")));
  // Another name of the same device meets the same claim.
  const fs::path link = root_ / "port-link";
  fs::create_symlink(pty.SlavePath(), link);
  {
    Result<PortClaim> first = ClaimPortIn(pty.SlavePath(), places_);
    ASSERT_TRUE(first.Ok()) << first.Reason();
    EXPECT_TRUE(first->Holds());
    EXPECT_EQ(ReadText(lock), Own());
    const Result<PortClaim> second = ClaimPortIn(link.string(), places_);
    EXPECT_FALSE(second.Ok());
    EXPECT_EQ(second.Reason(), "in use by another run of this program, pid " + std::to_string(::getpid()));
    first->Release();
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_TRUE(ClaimPortIn(link.string(), places_).Ok());
  }
  EXPECT_FALSE(fs::exists(lock));
  // A name that is no device needs no claim.
  const Result<PortClaim> none = ClaimPortIn("zol-no-such-port", places_);
  EXPECT_TRUE(none.Ok());
  EXPECT_FALSE(none->Holds());
}

TEST_F(LockFolders, AProgramHoldingThePortRefusesTheClaim) {
  PtyPair pty; // this process holds master and slave: the line's peer, never counted
  const std::string lock = LockIn(places_, pty.SlavePath());
  {
    SleepingProcess terminal({pty.SlavePath()});
    const Result<PortClaim> r = ClaimPortIn(pty.SlavePath(), places_);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Reason(), "in use by sleep, pid " + std::to_string(terminal.Pid()));
    EXPECT_FALSE(fs::exists(lock)) << "a refused claim leaves no lock behind";
  }
  EXPECT_TRUE(ClaimPortIn(pty.SlavePath(), places_).Ok());
}

TEST(PortHolders, ThePeerHoldingTheMasterIsNoHolder) {
  // The simulator keeps master and slave of its terminal open in a process of its own.
  test::SimProcess sim({"--unit", "wlan"});
  EXPECT_TRUE(FindPortHolders(sim.Port()).empty());
  // A process with the master of another terminal and our slave is a holder all the same.
  SleepingProcess both({sim.Port(), "/dev/ptmx"});
  const auto holders = FindPortHolders(sim.Port());
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, both.Pid());
  EXPECT_EQ(holders[0].name, "sleep");
}

} // namespace
} // namespace zol
