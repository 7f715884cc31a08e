// The BLE path against the device simulator: the worker writes the real DFU tool (built in this
// tree and linked into the updater) and the carried package into a private run folder, hands the
// line over and follows the tool's output. The fast clock skips only the start-up and settling
// waits; the tool itself runs in real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "dfu_tool_runner/RunDir.h"
#include "ke/KECommThread.h"
#include "platform/TempFolder.h"
#include "support/FastClock.h"
#include "support/RecordingTarget.h"
#include "support/SharedOptionsReset.h"
#include "support/SimProcess.h"

namespace zol::test {
namespace {
namespace fs = std::filesystem;

constexpr std::int32_t cCmd = 7;

// A worker whose DFU tool can be replaced by a script, for runs the real tool cannot produce.
class BleWorker : public TKECommThread {
public:
  BleWorker(INotificationTarget& target, const std::string& port, const WorkerEnv& env,
            std::optional<std::string> toolScript, std::uint32_t maxExecMs)
      : TKECommThread(target, cCmd, port, env), toolScript_(std::move(toolScript)) {
    FMaxExecTimeMs = maxExecMs;
  }

protected:
  bool SaveResourceToFile(const std::string& name, const fs::path& fileName) override {
    if (!toolScript_) return TKECommThread::SaveResourceToFile(name, fileName);
    WriteWholeFile(fileName, toolScript_->data(), toolScript_->size(), true);
    return true;
  }

private:
  std::optional<std::string> toolScript_;
};

class KeBleTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetSharedOptions();
    // A temporary folder whose path holds blanks and a quote: the tool must still get each path
    // as one argument. Its name is new (not this process's id), so that what a killed earlier test
    // process with the same id left there cannot count as this run's leftover.
    tmpFolder_.emplace(fs::temp_directory_path(), "zol ble 'test' ");
    tmp_ = tmpFolder_->Path();
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    // Report lines are taken from their queue as the window would, in posting order.
    target_.SetOnPost([this](const Notification& n) {
      if (n.code == cNT_TEXT && n.value == cTEXT_REPORT) {
        if (auto t = gsReportText.TakeOldest()) report_.push_back(*t);
      }
    });
  }
  void TearDown() override {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    tmpFolder_.reset();
    gbCancel = false;
  }

  std::vector<Notification> Run(const std::string& port, std::optional<std::string> toolScript = std::nullopt,
                                std::uint32_t maxExecMs = 60000) {
    WorkerEnv env;
    env.clock = &clock_;
    env.openPort = OpenSerialPort;
    TCommThread::RunHere(std::make_unique<BleWorker>(target_, port, env, std::move(toolScript), maxExecMs));
    EXPECT_EQ(target_.FinalCount(), 1u);
    return target_.Snapshot();
  }

  // Folders of the updater's or the tool's runs left in the temporary folder (none may remain;
  // the simulator keeps its own folder there too).
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_)) {
      const auto name = e.path().filename().string();
      if (name.rfind("zolke_", 0) == 0 || name.rfind("ble_dfu_", 0) == 0) names.push_back(name);
    }
    return names;
  }

  static std::vector<std::int32_t> Progress(const std::vector<Notification>& all) {
    std::vector<std::int32_t> p;
    for (const auto& n : all)
      if (n.code == cNT_PROGRESS) p.push_back(n.value);
    return p;
  }

  std::optional<platform::TempFolder> tmpFolder_;
  fs::path tmp_;
  std::optional<std::string> oldTmp_;
  FastClock clock_;
  RecordingTarget target_;
  std::vector<std::string> report_;
};

TEST_F(KeBleTest, FullUpdateFollowsTheToolAndConfirmsTheNewVersion) {
  SimProcess sim({"--unit", "ble", "--no-pace"});
  const auto all = Run(sim.Port());

  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(std::vector<Notification>(all.end() - 3, all.end()),
            (std::vector<Notification>{{cNT_CLASS, 26156}, {cNT_VERSION, 0x0205}, {cNT_DONE, cCmd}}))
      << sim.LogText();
  EXPECT_EQ(giFirmwareIndex.load(), 3);
  EXPECT_EQ(report_, (std::vector<std::string>{"Start programming.", "Device programmed.", "complete"}));
  const auto progress = Progress(all);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 99);
  EXPECT_EQ(sim.Report().value("programmed", false), true) << sim.Report().dump();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  // After the tool: eight one-second settling waits, then the read-back.
  const auto sleeps = clock_.Sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 1 + 8); // hand-over pause + settling
}

TEST_F(KeBleTest, FailingToolIsReportedAndTheReadBackDecides) {
  SimProcess sim({"--unit", "ble", "--no-pace", "--ble-ext-error-init", "5"});
  const auto all = Run(sim.Port());

  EXPECT_EQ(all.back(), (Notification{cNT_ERROR, cEX_NOT_SUCCESSFUL}));
  ASSERT_EQ(report_.size(), 3u) << ::testing::PrintToString(report_);
  EXPECT_EQ(report_[0], "Start programming.");
  EXPECT_EQ(report_[1].rfind("Error: Extended Error 0x05: The firmware version is too low.", 0), 0u) << report_[1];
  EXPECT_EQ(report_[2], "complete");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(KeBleTest, CancelWhileTheToolRunsTakesEffectAfterIt) {
  SimProcess sim({"--unit", "ble", "--no-pace"});
  target_.SetOnPost([this](const Notification& n) {
    if (n.code == cNT_PROGRESS) gbCancel = true;
    if (n.code == cNT_TEXT && n.value == cTEXT_REPORT) {
      if (auto t = gsReportText.TakeOldest()) report_.push_back(*t);
    }
  });
  const auto all = Run(sim.Port());

  EXPECT_EQ(all.back(), (Notification{cNT_ERROR, cEX_CANCEL}));
  EXPECT_EQ(report_, (std::vector<std::string>{"Start programming.", "Device programmed.", "complete"}));
  EXPECT_EQ(sim.Report().value("programmed", false), true);
}

TEST_F(KeBleTest, ToolThatCannotStartEndsAsFatalFailure) {
  SimProcess sim({"--unit", "ble", "--no-pace"});
  const auto all = Run(sim.Port(), std::string("this is not a program\n"));
  EXPECT_EQ(all.back(), (Notification{cNT_ERROR, cEX_OTHER}));
  // One report line says why, with the program's path in the run folder.
  ASSERT_EQ(report_.size(), 1u) << ::testing::PrintToString(report_);
  EXPECT_TRUE(report_[0].starts_with("Cannot start " + tmp_.string() + "/zolke_")) << report_[0];
  EXPECT_TRUE(report_[0].ends_with("/zol_ble_dfu.exe: Exec format error")) << report_[0];
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A tool that reported a failure fails the run although the unit already shows the new version
// (it had it before, or someone else programmed it): the read-back alone must not call that a
// success. The real tool with a bootloader error, and stand-ins that fail only by their status or
// only by their "Error: " line.
TEST_F(KeBleTest, ToolFailureEndsWith45EvenWhenTheUnitShowsTheNewVersion) {
  struct Case {
    const char* name;
    std::vector<std::string> simExtra;
    std::optional<std::string> script;
  };
  const Case cases[] = {
      {"bootloader error", {"--ble-ext-error-init", "4"}, std::nullopt},
      {"status only",
       {},
       std::string("#!/bin/sh\nprintf 'Start programming.\\r\\nDevice programmed.\\r\\n'\nexit 1\n")},
      {"error line only", {}, std::string("#!/bin/sh\nprintf 'Start programming.\\r\\nError: lost\\r\\n'\nexit 0\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> simArgs = {"--unit", "ble", "--no-pace", "--fw-version", "0x0205"};
    simArgs.insert(simArgs.end(), c.simExtra.begin(), c.simExtra.end());
    SimProcess sim(simArgs);
    target_.Clear();
    report_.clear();
    const auto all = Run(sim.Port(), c.script);
    ASSERT_GE(all.size(), 3u);
    // The read-back shows 2.05, and still the run fails.
    EXPECT_EQ(std::vector<Notification>(all.end() - 3, all.end()),
              (std::vector<Notification>{{cNT_CLASS, 26156}, {cNT_VERSION, 0x0205}, {cNT_ERROR, cEX_NOT_SUCCESSFUL}}))
        << sim.LogText();
    EXPECT_EQ(sim.Report().value("programmed", true), false);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// The real maximum run time of 60 s: the hanging tool is killed, "complete" is still reported and
// the run ends as a fatal failure. The stand-in unpacks as the real tool does, into a "ble_dfu_"
// folder in its temporary folder, which lies inside the run folder: nothing of it stays.
TEST_F(KeBleTest, HangingToolIsKilledAfterTheMaximumRunTime) {
  SimProcess sim({"--unit", "ble", "--no-pace"});
  const fs::path pidFile = fs::path("/tmp") / ("zol_hang_" + std::to_string(::getpid()));
  const std::string script = "#!/bin/sh\nd=$(mktemp -d \"${TMPDIR:-/tmp}/ble_dfu_XXXXXX\") || exit 1\n"
                             "printf 'Start programming.\\r\\n'\necho $$ \"$d\" > '" +
                             pidFile.string() + "'\nexec sleep 600\n";
  const auto all = Run(sim.Port(), script);

  EXPECT_EQ(all.back(), (Notification{cNT_ERROR, cEX_OTHER}));
  EXPECT_EQ(report_, (std::vector<std::string>{"Start programming.", "complete"}));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  std::ifstream in(pidFile);
  pid_t pid = 0;
  std::string unpackFolder;
  in >> pid;
  std::getline(in >> std::ws, unpackFolder);
  fs::remove(pidFile);
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0); // reaped: gone
  EXPECT_TRUE(unpackFolder.starts_with(tmp_.string() + "/zolke_")) << unpackFolder;
  EXPECT_FALSE(fs::exists(unpackFolder));
}

} // namespace
} // namespace zol::test
