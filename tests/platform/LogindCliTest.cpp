// The command line keeps the machine awake for real: with the system bus pointed at a private bus
// where a stand-in for logind answers, one run holds the sleep lock from its start to its end, and
// a station holds it while it watches, until Ctrl-C ends it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/ChildProcess.h"
#include "platform/FakeLogind.h"
#include "platform/PrivateBus.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;

class LogindCli : public ::testing::Test {
protected:
  void SetUp() override {
    if (!PrivateBus::Available()) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_.emplace();
    logind_.emplace(bus_->Address());
  }

  ChildProcess Cli(std::vector<std::string> args) {
    // Built front to back: inserting at the front makes GCC 12 warn of a null dereference.
    std::vector<std::string> argv = {ZOL_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = folder_.CliEnv();
    env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + bus_->Address());
    return ChildProcess(std::move(argv), std::move(env));
  }

  // Ctrl-C ends the program; the lock goes with it.
  void EndAndExpectReleased(ChildProcess& cli) {
    ASSERT_EQ(logind_->Granted(), 1u);
    EXPECT_TRUE(logind_->Held(0));
    cli.Signal(SIGINT);
    ASSERT_TRUE(cli.Wait(60s).has_value()) << cli.Stderr();
    EXPECT_TRUE(logind_->WaitReleased(0, 10s));
    ASSERT_EQ(logind_->Requests().size(), 1u);
    EXPECT_EQ(logind_->Requests()[0].what, "sleep");
  }

  TestFolder folder_{"zol-logind-cli"};
  std::optional<PrivateBus> bus_;
  std::optional<FakeLogind> logind_;
};

TEST_F(LogindCli, OneRunHoldsTheLockUntilItEnds) {
  SimProcess sim({"--silent"}); // the run waits for a logger that never answers
  auto cli = Cli({"--port", sim.Port()});
  ASSERT_TRUE(cli.WaitForLineContaining("Start at serial port", 60s)) << cli.Stderr();
  EndAndExpectReleased(cli);
}

TEST_F(LogindCli, StationHoldsTheLockWhileItWatches) {
  auto cli = Cli({"--watch", "--port", (folder_.Path() / "logger*").string()});
  ASSERT_TRUE(cli.WaitForLineContaining("Ctrl-C ends.", 60s)) << cli.Stderr();
  EndAndExpectReleased(cli);
}

} // namespace
} // namespace zol::test
