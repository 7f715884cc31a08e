// The port watch woken by uevents, in a test bed: an adapter plugged in or pulled out is reported
// at its uevent. The rescan is set to a minute where the test can set it, so that only the uevent
// explains a report within seconds; the terminal station (the shipped command line, which looks
// every 2 s) names the udev events it is woken by and starts a run for the adapter.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "UdevTestBed.h"
#include "comm/PortWatch.h"
#include "comm/SerialPortList.h"
#include "e2e/ChildProcess.h"
#include "runs/ChildLines.h"
#include "runs/StationModel.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto cRescan = 60s; // the look that must not be what notices the adapter
constexpr auto cPrompt = 10s; // far below it, and generous for a loaded machine

std::vector<std::string> LoggerPorts() {
  std::vector<std::string> ports;
  GetSerialPorts(ports);
  return ports;
}

std::vector<std::string> Paths(const std::optional<std::vector<PresentPort>>& ports) {
  std::vector<std::string> paths;
  if (ports)
    for (const auto& p : *ports) paths.push_back(p.path);
  return paths;
}

class PortWatchUdev : public ::testing::Test {
protected:
  void SetUp() override {
    if (const auto reason = TestBedUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  }
};

TEST_F(PortWatchUdev, UsesUdevEventsOnlyWhereTheDaemonRuns) {
  for (const bool running : {true, false}) {
    UdevTestBed bed(running);
    PortWatch watch({LoggerPorts, cRescan, true});
    EXPECT_EQ(watch.UsesDeviceEvents(), running) << "udev running: " << running;
  }
}

TEST_F(PortWatchUdev, ReportsAnAdapterAtItsAddAndRemoveUevents) {
  UdevTestBed bed;
  PortWatch watch({LoggerPorts, cRescan, true});
  ASSERT_TRUE(watch.UsesDeviceEvents());
  ASSERT_EQ(Paths(watch.Next()), std::vector<std::string>{}); // the first look, at once

  const auto nextAfter = [&](const std::function<void()>& change) {
    auto next = std::async(std::launch::async, [&] { return watch.Next(); });
    change();
    if (next.wait_for(cPrompt) != std::future_status::ready) {
      watch.Stop(); // lets the waiting Next() return before the future is destroyed
      ADD_FAILURE() << "no report within " << cPrompt.count() << " s of the uevent";
    }
    return Paths(next.get());
  };

  EXPECT_EQ(nextAfter([&] { bed.Plug(EmulatedAdapter{}); }), std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(nextAfter([&] { bed.Unplug("ttyUSB0"); }), std::vector<std::string>{});
  watch.Stop();
  EXPECT_EQ(watch.Next(), std::nullopt);
}

// The one station model under the terminal station and the bench window, with a shell script for
// the run: it starts a run on the adapter's port at its uevent, with the adapter's USB identity.
TEST_F(PortWatchUdev, StationModelStartsARunAtTheAdaptersUevent) {
  UdevTestBed bed;
  TestFolder folder("udev-station");
  const fs::path run = folder.Path() / "run";
  std::ofstream(run) << "#!/bin/sh\n"
                        "echo '{\"schema\":\"zol-ke-update-events/1\",\"event\":\"result\",\"code\":10,\"value\":10,"
                        "\"success\":false,\"error_code\":10,\"text\":\"Port not ready\",\"advice\":\"Check the "
                        "port.\",\"exit_status\":10}'\nexit 10\n";
  fs::permissions(run, fs::perms::owner_all);
  runs::StationSettings settings;
  settings.program = run.string();
  settings.rescanInterval = cRescan;

  struct Started {
    std::string port;
    std::string usb;
  };
  std::vector<Started> started;
  std::vector<std::string> unplugged;
  int finished = 0;
  int changes = 0; // one at the start, one for each look taken in
  runs::Mailbox<std::function<void()>> box;
  runs::StationModel model(
      [&box](std::function<void()> call) { box.Push(std::move(call)); },
      runs::StationModel::Callbacks{.changed = [&] { ++changes; },
                                    .started =
                                        [&](const std::string& port, long long, const std::string& usb) {
                                          started.push_back({port, usb});
                                        },
                                    .unplugged = [&](const std::string& port, bool) { unplugged.push_back(port); },
                                    .finished = [&](const runs::PortRow&) { ++finished; }},
      5s);
  // Runs the calls the model posts until done() holds; false when the time ran out first.
  const auto runUntil = [&box](const std::function<bool()>& done) {
    const auto end = Clock::now() + cPrompt;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left <= 0ms) return false;
      if (auto call = box.PopFor(left)) (*call)();
    }
    return true;
  };

  ASSERT_EQ(model.Start(settings).Reason(), "");
  ASSERT_TRUE(model.UsesDeviceEvents());
  // The watch's first look (no port) has been taken in: the adapter comes after it.
  ASSERT_TRUE(runUntil([&] { return changes >= 2; }));

  const auto plugged = Clock::now();
  bed.Plug(EmulatedAdapter{});
  ASSERT_TRUE(runUntil([&] { return !started.empty(); })) << "no run within " << cPrompt.count() << " s";
  RecordProperty(
      "run_started_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - plugged).count()));
  EXPECT_EQ(started.front().port, "/dev/ttyUSB0");
  EXPECT_EQ(started.front().usb, "0403:6015 D30A1B2C");
  ASSERT_TRUE(runUntil([&] { return finished == 1; }));

  bed.Unplug("ttyUSB0");
  ASSERT_TRUE(runUntil([&] { return !unplugged.empty(); })) << "no unplug within " << cPrompt.count() << " s";
  EXPECT_EQ(unplugged, std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(started.size(), 1u);
  model.Stop();
}

// The shipped command line's station without --port: it watches the port list, names the udev
// events it is woken by, starts a run with the adapter's USB identity when it appears (the run fails
// on the emulated tty, which is no line) and tells when it is pulled out.
TEST_F(PortWatchUdev, TerminalStationStartsARunWhenAnAdapterIsAnnounced) {
  UdevTestBed bed;
  TestFolder folder("udev-cli-station");
  ChildProcess station({ZOL_CLI_PATH, "--watch"}, {"XDG_CONFIG_HOME=" + folder.ConfigHome()});
  ASSERT_TRUE(station.WaitForLineContaining("(udev events and a look every 2 s)", 30s)) << station.Dump();

  bed.Plug(EmulatedAdapter{});
  ASSERT_TRUE(station.WaitForLineContaining("/dev/ttyUSB0  run 1 started  USB 0403:6015 D30A1B2C", 30s))
      << station.Dump();
  ASSERT_TRUE(station.WaitForLine(
      [](const std::string& l) { return l.find("/dev/ttyUSB0  run 1  failed (") != std::string::npos; }, 60s))
      << station.Dump();
  bed.Unplug("ttyUSB0");
  ASSERT_TRUE(station.WaitForLineContaining("/dev/ttyUSB0  unplugged", 30s)) << station.Dump();

  station.Signal(SIGINT);
  const auto status = station.Wait(30s);
  ASSERT_TRUE(status) << station.Dump();
  EXPECT_EQ(*status, 10) << station.Dump(); // the status of the failed run: port not ready
  EXPECT_TRUE(station.WaitForLineContaining("1 run: 0 succeeded, 1 failed, 0 cancelled.", 1s)) << station.Dump();
}

} // namespace
} // namespace zol::test
