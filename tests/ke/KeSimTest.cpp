// Whole runs against the device simulator: the worker talks to a simulated logger and its unit over
// a real pseudo-terminal. The fast clock only skips the start-up and settling waits.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "support/FastClock.h"
#include "support/RecordingTarget.h"
#include "support/SharedOptionsReset.h"
#include "support/SimProcess.h"

namespace zol::test {
namespace {

TEST(KeAgainstSimulator, WlanUpdateOfEntryOneIsConfirmed) {
  ResetSharedOptions();

  // Unpaced: the line carries every byte, without spending 90 s of line time per run.
  SimProcess sim({"--unit", "wlan", "--no-pace"});
  FastClock clock;
  RecordingTarget target;
  WorkerEnv env;
  env.clock = &clock;
  env.openPort = OpenSerialPort;
  TCommThread::RunHere(MakeKECommThread(target, 3, sim.Port(), env));

  const auto all = target.Snapshot();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(std::vector<Notification>(all.end() - 3, all.end()),
            (std::vector<Notification>{{cNT_CLASS, 26153}, {cNT_VERSION, 0x0104}, {cNT_DONE, 3}}))
      << sim.LogText();
  EXPECT_EQ(giFirmwareIndex.load(), 1);

  const auto report = sim.Report();
  EXPECT_EQ(report.value("programmed", false), true) << report.dump();
  EXPECT_EQ(report.value("end_received", false), true);
  EXPECT_EQ(report.value("blocks", 0), 477);
  EXPECT_EQ(report.value("image_bytes", 0), 803252);
  EXPECT_EQ(report.value("errors", nlohmann::json::array()).size(), 0u);
}

// Which unit a front end's wish to leave up-to-date units alone spares. The unit's firmware (class,
// version, print of block 0, platform of block 1) is set through the simulator; the built-in entries
// are WLAN 26153 V1.04 PF18 PR31 (the simulator's WLAN unit) and BLE 26156 V2.05 PF18 PR35.
struct LeaveAloneCase {
  const char* name;
  std::vector<std::string> sim;
  bool skipUpToDate;
  std::optional<std::int32_t> leftAlone; // the error code that ends the run unprogrammed; none: programmed
};

void PrintTo(const LeaveAloneCase& c, std::ostream* os) { *os << c.name; }

class KeLeaveAlone : public ::testing::TestWithParam<LeaveAloneCase> {};

TEST_P(KeLeaveAlone, OnlyTheSameFirmwareAtTheEntrysOrAHigherVersionIsLeftAlone) {
  const LeaveAloneCase& c = GetParam();
  ResetSharedOptions();
  std::vector<std::string> args = {"--no-pace"};
  args.insert(args.end(), c.sim.begin(), c.sim.end());
  SimProcess sim(args);
  FastClock clock;
  RecordingTarget target;
  WorkerEnv env;
  env.clock = &clock;
  env.openPort = OpenSerialPort;
  env.skipUpToDate = c.skipUpToDate;
  TCommThread::RunHere(MakeKECommThread(target, 3, sim.Port(), env));

  const auto all = target.Snapshot();
  ASSERT_FALSE(all.empty());
  const auto report = sim.Report();
  if (c.leftAlone) {
    EXPECT_EQ(all.back(), (Notification{cNT_ERROR, *c.leftAlone})) << sim.LogText();
    EXPECT_EQ(report.value("transparent_entries", -1), 0) << report.dump();
    EXPECT_EQ(report.value("programmed", true), false) << report.dump();
  } else {
    EXPECT_NE(all.back(), (Notification{cNT_ERROR, cEX_UP_TO_DATE}));
    EXPECT_NE(all.back(), (Notification{cNT_ERROR, cEX_NEWER}));
    EXPECT_EQ(report.value("programmed", false), true) << report.dump() << sim.LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    UnitFirmware, KeLeaveAlone,
    ::testing::Values(
        LeaveAloneCase{"WlanUpToDate", {"--unit", "wlan", "--fw-version", "260"}, true, cEX_UP_TO_DATE},
        LeaveAloneCase{"WlanOtherPrint", {"--unit", "wlan", "--fw-version", "260", "--fw-print", "35"}, true, {}},
        LeaveAloneCase{"WlanOtherPlatform", {"--unit", "wlan", "--fw-version", "260", "--fw-platform", "99"}, true, {}},
        LeaveAloneCase{"WlanOlder", {"--unit", "wlan", "--fw-version", "259"}, true, {}},
        LeaveAloneCase{"WlanNewer", {"--unit", "wlan", "--fw-version", "261"}, true, cEX_NEWER},
        LeaveAloneCase{"WlanNewerMajor", {"--unit", "wlan", "--fw-version", "0x0200"}, true, cEX_NEWER},
        LeaveAloneCase{
            "WlanNewerOfAnotherPrint", {"--unit", "wlan", "--fw-version", "261", "--fw-print", "32"}, true, {}},
        LeaveAloneCase{
            "WlanNewerOfAnotherClass", {"--unit", "wlan", "--fw-version", "261", "--fw-class", "26154"}, true, {}},
        LeaveAloneCase{"WlanNewerWithoutTheWish", {"--unit", "wlan", "--fw-version", "261"}, false, {}},
        LeaveAloneCase{"BleUpToDate", {"--unit", "ble", "--fw-version", "0x0205"}, true, cEX_UP_TO_DATE},
        LeaveAloneCase{"BleNewer", {"--unit", "ble", "--fw-version", "0x0206"}, true, cEX_NEWER},
        LeaveAloneCase{
            "BleUpToDateOfAnotherPrint", {"--unit", "ble", "--fw-version", "0x0205", "--fw-print", "31"}, true, {}},
        LeaveAloneCase{
            "BleNewerOfAnotherPlatform", {"--unit", "ble", "--fw-version", "0x0206", "--fw-platform", "99"}, true, {}}),
    [](const ::testing::TestParamInfo<LeaveAloneCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace zol::test
