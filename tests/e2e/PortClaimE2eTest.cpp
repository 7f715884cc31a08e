// Ports held by others, through the real command line: a terminal program that has the port open,
// a foreign lock file, a stale one, and a second updater started while the first one's DFU tool
// has the port and while it waits for the unit to settle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/PortClaimPosix.h"
#include "e2e/ChildProcess.h"
#include "support/PtyPair.h"
#include "support/SimProcess.h"
#include "support/SleepingProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string cBleSuccess = "Update BLE2 ZOL610WD V2.05 succesfully completed.";

class PortClaimE2e : public ::testing::Test {
protected:
  ChildProcess StartCli(const std::string& port, bool fastWaits) {
    return ChildProcess({ZOL_CLI_PATH, "--port", port},
                        {"XDG_CONFIG_HOME=" + folder_.ConfigHome(), "TMPDIR=" + folder_.Path().string(),
                         fastWaits ? "ZOL_TEST_FAST_WAITS=1" : "ZOL_TEST_FAST_WAITS="});
  }

  // The lock files of a port that exist now, in every place the updater looks.
  static std::vector<std::string> Locks(const std::string& port) {
    std::vector<std::string> found;
    for (const auto& place : DefaultLockPlaces()) {
      const std::string path = place.dir + "/" + LockFileName(ResolvePortDevice(port));
      if (fs::exists(fs::symlink_status(path))) found.push_back(path);
    }
    return found;
  }
  static std::string ForeignLock(const std::string& port) {
    return DefaultLockPlaces().front().dir + "/" + LockFileName(ResolvePortDevice(port));
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TestFolder folder_{"zol-e2e-claim"};
};

TEST_F(PortClaimE2e, AProgramHoldingThePortIsNamedAndTheRunEndsWithTen) {
  PtyPair pty; // this test plays the device: it holds master and slave
  SleepingProcess terminal({pty.SlavePath()});
  auto cli = StartCli(pty.SlavePath(), true);
  ASSERT_EQ(cli.Wait(60s), 10) << cli.Dump();
  const std::string err = cli.Stderr();
  EXPECT_NE(err.find("in use by sleep, pid " + std::to_string(terminal.Pid()) + "\n"), std::string::npos) << err;
  EXPECT_TRUE(pty.ReadSome(100ms).empty()) << "nothing may be written to a port in use";
  EXPECT_TRUE(Locks(pty.SlavePath()).empty());
}

// Any program may choose its own name: one that holds the port with an escape sequence for a name
// must not reach the technician's terminal as one.
TEST_F(PortClaimE2e, AHolderWhoseNameCarriesControlCharactersIsNamedEscaped) {
  PtyPair pty;
  const std::string slave = pty.SlavePath();
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Only the slave: a process that also has the master is the line's peer, no holder.
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    for (int other = 3; other < 1024; ++other)
      if (other != fd) ::close(other);
    ::prctl(PR_SET_NAME, "x\x1b[2J\ay", 0, 0, 0);
    if (fd >= 0)
      for (;;) ::pause();
    ::_exit(1);
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } const reaper{holder};
  // Named, and so holding the port (opened before the name is set), before the run starts.
  const std::string comm = "/proc/" + std::to_string(holder) + "/comm";
  for (int i = 0; i < 200 && ReadText(comm) != "x\x1b[2J\ay\n"; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(ReadText(comm), "x\x1b[2J\ay\n");

  auto cli = StartCli(slave, true);
  ASSERT_EQ(cli.Wait(60s), 10) << cli.Dump();
  const std::string err = cli.Stderr();
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_EQ(err.find('\a'), std::string::npos) << err;
  EXPECT_NE(err.find("the port is in use by x\\x1B[2J\\x07y, pid " + std::to_string(holder) + "\n"), std::string::npos)
      << err;
}

TEST_F(PortClaimE2e, ALiveForeignLockRefusesAndAStaleOneIsReplaced) {
  SimProcess sim({"--unit", "wlan", "--no-pace"});
  const std::string lock = ForeignLock(sim.Port());
  {
    SleepingProcess owner;
    std::ofstream(lock) << LockContent(owner.Pid());
    auto cli = StartCli(sim.Port(), true);
    ASSERT_EQ(cli.Wait(60s), 10) << cli.Dump();
    EXPECT_NE(cli.Stderr().find("in use by sleep, pid " + std::to_string(owner.Pid())), std::string::npos)
        << cli.Dump();
    EXPECT_EQ(ReadText(lock), LockContent(owner.Pid())) << "another program's lock stays";
  }
  // Its owner is gone now: the lock is stale, the run goes ahead and removes its own at the end.
  auto cli = StartCli(sim.Port(), true);
  ASSERT_EQ(cli.Wait(300s), 0) << cli.Dump();
  EXPECT_TRUE(Locks(sim.Port()).empty());
}

TEST_F(PortClaimE2e, ACancelledRunLeavesNoLock) {
  PtyPair pty; // no logger answers: the run repeats until cancelled
  auto cli = StartCli(pty.SlavePath(), true);
  ASSERT_TRUE(
      cli.WaitForLine([](const std::string& l) { return l.find("Start at serial port") != std::string::npos; }, 60s))
      << cli.Dump();
  ASSERT_FALSE(pty.ReadSome(60s).empty()) << "the worker never wrote"; // the claim is taken by now
  EXPECT_EQ(Locks(pty.SlavePath()).size(), 1u);
  cli.Signal(SIGINT);
  ASSERT_EQ(cli.Wait(60s), 20) << cli.Dump();
  EXPECT_TRUE(Locks(pty.SlavePath()).empty());
}

// The first updater closes the port for its DFU tool and for the settling time after; a second
// updater started in either gap is refused at once, and the first run is not disturbed. Real waits
// (the 8 s settling) and a paced line (a tool run of several seconds) keep both gaps wide.
TEST_F(PortClaimE2e, ASecondUpdaterIsRefusedWhileTheToolRunsAndWhileTheUnitSettles) {
  SimProcess sim({"--unit", "ble", "--pace"});
  auto first = StartCli(sim.Port(), false);
  const std::string firstHolder = "in use by zol-ke-update-c, pid " + std::to_string(first.Pid());

  ASSERT_TRUE(first.WaitForLineContaining("Progress 5%", 300s)) << first.Dump();
  {
    auto second = StartCli(sim.Port(), true);
    ASSERT_EQ(second.Wait(60s), 10) << second.Dump();
    EXPECT_NE(second.Stderr().find(firstHolder), std::string::npos) << second.Dump();
  }
  EXPECT_FALSE(first.Wait(0ms)) << "the first run ended while the second one was refused";

  ASSERT_TRUE(first.WaitForLine([](const std::string& l) { return l.ends_with("-> complete"); }, 300s)) << first.Dump();
  {
    auto second = StartCli(sim.Port(), true);
    ASSERT_EQ(second.Wait(60s), 10) << second.Dump();
    EXPECT_NE(second.Stderr().find(firstHolder), std::string::npos) << second.Dump();
  }
  // Refused before the read-back: the first run was still settling.
  EXPECT_FALSE(first.Wait(0ms)) << first.Dump();

  ASSERT_EQ(first.Wait(300s), 0) << first.Dump();
  EXPECT_TRUE(first.Lines().back().ends_with(cBleSuccess)) << first.Dump();
  EXPECT_TRUE(Locks(sim.Port()).empty());
}

} // namespace
} // namespace zol::test
