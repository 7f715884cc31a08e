// The Linux side for real: logind's inhibitor lock taken over D-Bus from a stand-in for logind on a
// private bus. The lock is asked for with the program's texts, held while the SleepBlock lives
// (also while a program started meanwhile still runs), released when it goes; a bus without
// logind, a refusal and no bus at all leave the machine as it was, without a word.
#include <gtest/gtest.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/FakeLogind.h"
#include "platform/LogindSleep.h"
#include "platform/PrivateBus.h"

extern char** environ;

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using platform::MakeLogindSleepBackend;
using platform::SleepBlock;

class LogindSleep : public ::testing::Test {
protected:
  void SetUp() override {
    if (!PrivateBus::Available()) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_.emplace();
  }

  std::optional<PrivateBus> bus_;
};

TEST_F(LogindSleep, LockIsAskedForWithTheProgramsTextsAndHeldUntilTheBlockGoes) {
  FakeLogind logind(bus_->Address());
  const auto backend = MakeLogindSleepBackend(bus_->Address());
  {
    const SleepBlock block(*backend);
    ASSERT_TRUE(block.Held());
    ASSERT_EQ(logind.Granted(), 1u);
    EXPECT_TRUE(logind.Held(0));
  }
  EXPECT_TRUE(logind.WaitReleased(0, 10s));

  const auto requests = logind.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].what, "sleep");
  EXPECT_EQ(requests[0].who, "ZOL KE Firmware Update");
  EXPECT_EQ(requests[0].why, "Firmware update in progress");
  EXPECT_EQ(requests[0].mode, "block");
}

TEST_F(LogindSleep, OverlappingBlocksHoldLocksOfTheirOwn) {
  FakeLogind logind(bus_->Address());
  const auto backend = MakeLogindSleepBackend(bus_->Address());
  std::optional<SleepBlock> first(std::in_place, *backend);
  const SleepBlock second(*backend);
  ASSERT_EQ(logind.Granted(), 2u);
  first.reset();
  EXPECT_TRUE(logind.WaitReleased(0, 10s));
  EXPECT_TRUE(logind.Held(1));
}

// The DFU tool runs as a child during a BLE update; if it inherited the lock, a tool that hangs on
// would keep the machine awake after the run.
TEST_F(LogindSleep, ProgramStartedDuringTheBlockDoesNotKeepTheLock) {
  FakeLogind logind(bus_->Address());
  const auto backend = MakeLogindSleepBackend(bus_->Address());
  std::optional<SleepBlock> block(std::in_place, *backend);
  ASSERT_TRUE(block->Held());
  pid_t child = -1;
  char sleepName[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleepName, seconds, nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  block.reset();
  EXPECT_TRUE(logind.WaitReleased(0, 10s));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(LogindSleep, NoLockWithoutOneToBeHad) {
  struct Case {
    const char* name;
    std::optional<FakeLogind::Answer> logind; // none: nobody owns logind's name on the bus
    bool busExists;
  };
  for (const Case& c :
       {Case{"bus without logind", std::nullopt, true}, Case{"logind refuses", FakeLogind::Answer::Refuse, true},
        Case{"no bus at the address", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FakeLogind> logind;
    if (c.logind) logind = std::make_unique<FakeLogind>(bus_->Address(), *c.logind);
    const auto backend = MakeLogindSleepBackend(c.busExists ? bus_->Address() : "unix:path=/nonexistent/zol-test/bus");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
      const SleepBlock block(*backend);
      EXPECT_FALSE(block.Held());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (logind) {
      EXPECT_EQ(logind->Requests().size(), 1u);
    }
  }
}

// The backend that SleepBlock uses by default goes to the system bus, wherever
// DBUS_SYSTEM_BUS_ADDRESS says it is.
TEST_F(LogindSleep, DefaultBlockAsksTheSystemBus) {
  // Set while no other thread runs, taken back after the stand-in's thread has ended.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->Address().c_str(), 1);
  struct UnsetBus {
    ~UnsetBus() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
  } unsetBus;
  FakeLogind logind(bus_->Address());
  {
    const SleepBlock block;
    EXPECT_TRUE(block.Held());
  }
  ASSERT_EQ(logind.Granted(), 1u);
  EXPECT_TRUE(logind.WaitReleased(0, 10s));
}

} // namespace
} // namespace zol::test
