// A whole WLAN update against the device simulator: the worker talks to a simulated logger and
// WLAN unit over a real pseudo-terminal. The fast clock only skips the start-up and settling waits.
#include <gtest/gtest.h>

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

} // namespace
} // namespace zol::test
