// The window's holds for a run, decided through seams: a recording stand-in for Windows' shutdown
// block calls and a recording sleep backend. While a run is active the session end is refused with
// a reason naming the port and the machine is kept awake; idle, the window answers as usual.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/SessionEnd.h"

namespace zol::app {
namespace {

class RecordingShutdownBlock final : public gui::IShutdownBlock {
public:
  RecordingShutdownBlock(std::vector<std::string>& calls, bool granted) : calls_(calls), granted_(granted) {}
  bool Create(const std::string& reason) override {
    calls_.push_back("create " + reason);
    return granted_;
  }
  void Destroy() override { calls_.push_back("destroy"); }

private:
  std::vector<std::string>& calls_;
  bool granted_;
};

class CountingSleep final : public platform::ISleepBackend {
public:
  explicit CountingSleep(bool grants) : grants_(grants) {}
  std::unique_ptr<platform::SleepHold> Acquire() override {
    ++asked;
    if (!grants_) return nullptr;
    return std::make_unique<Hold>(live);
  }
  int asked = 0;
  int live = 0;

private:
  struct Hold final : platform::SleepHold {
    explicit Hold(int& count) : live(count) { ++live; }
    ~Hold() override { --live; }
    int& live;
  };
  bool grants_;
};

// The system grants both holds (Windows), or neither (Wine, whose shutdown block and power request
// calls are not implemented; a Linux machine without logind).
class SessionEndGuardTest : public ::testing::TestWithParam<bool> {
protected:
  bool Granted() const { return GetParam(); }
  std::vector<std::string> calls_;
  CountingSleep sleep_{Granted()};
  std::optional<gui::SessionEndGuard> guard_{std::in_place, std::make_unique<RecordingShutdownBlock>(calls_, Granted()),
                                             sleep_};
};

const std::string cReason7 = "Firmware update in progress on COM7. Do not switch off.";

TEST_P(SessionEndGuardTest, IdleWindowAnswersAsUsual) {
  guard_->SetRunning(false, "COM7"); // the idle state the window starts in
  EXPECT_EQ(guard_->SessionEndAnswer(), std::nullopt);
  EXPECT_FALSE(guard_->Running());
  EXPECT_FALSE(guard_->KeepsAwake());
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(sleep_.asked, 0);
}

TEST_P(SessionEndGuardTest, RunRefusesTheSessionEndAndKeepsAwakeUntilItEnds) {
  guard_->SetRunning(true, "COM7");
  EXPECT_EQ(guard_->SessionEndAnswer(), std::optional<bool>(false)); // refused also without a reason shown
  EXPECT_EQ(guard_->Reason(), cReason7);
  EXPECT_EQ(guard_->KeepsAwake(), Granted());
  EXPECT_EQ(calls_, std::vector<std::string>{"create " + cReason7});

  guard_->SetRunning(false, "COM7");
  EXPECT_EQ(guard_->SessionEndAnswer(), std::nullopt);
  EXPECT_EQ(guard_->Reason(), "");
  EXPECT_EQ(sleep_.live, 0);
  // A reason the system refused is not destroyed.
  std::vector<std::string> expected{"create " + cReason7};
  if (Granted()) expected.emplace_back("destroy");
  EXPECT_EQ(calls_, expected);
}

// The automatic repeat puts the window into the running state again without an idle state between.
TEST_P(SessionEndGuardTest, RepeatKeepsTheHoldsOfItsRun) {
  guard_->SetRunning(true, "COM7");
  guard_->SetRunning(true, "COM7");
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(sleep_.asked, 1);
  guard_->SetRunning(true, "\\\\.\\COM12"); // another port: the reason names it
  EXPECT_EQ(calls_.back(), "create Firmware update in progress on \\\\.\\COM12. Do not switch off.");
  EXPECT_EQ(sleep_.asked, 1);
  EXPECT_EQ(guard_->SessionEndAnswer(), std::optional<bool>(false));
}

// The window goes while a run is active (closed with "Yes", or a signal).
TEST_P(SessionEndGuardTest, WindowGoingDuringARunReleasesTheHolds) {
  guard_->SetRunning(true, "COM7");
  guard_.reset();
  EXPECT_EQ(sleep_.live, 0);
  EXPECT_EQ(calls_.back(), Granted() ? "destroy" : "create " + cReason7);
}

INSTANTIATE_TEST_SUITE_P(SystemGrants, SessionEndGuardTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Granted" : "Refused";
                         });

} // namespace
} // namespace zol::app
