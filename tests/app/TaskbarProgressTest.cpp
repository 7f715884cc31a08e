// The run's progress on the taskbar button: the decisions through a button that records the calls,
// and the window driving them through whole runs against the simulator (a read of the information,
// a port that cannot be opened), seen while the result box is open and after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/TaskbarProgress.h"
#include "comm/Notifications.h"
#include "support/FastClock.h"
#include "support/SimProcess.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using State = app::ITaskbarButton::State;

class RecordingButton final : public app::ITaskbarButton {
public:
  explicit RecordingButton(std::shared_ptr<std::vector<std::string>> calls) : calls_(std::move(calls)) {}
  void SetState(State state) override {
    calls_->push_back(state == State::None ? "none" : state == State::Normal ? "normal" : "error");
  }
  void SetValue(int percent) override { calls_->push_back(std::to_string(percent)); }
  void Flash() override { calls_->push_back("flash"); }

private:
  std::shared_ptr<std::vector<std::string>> calls_;
};

using Calls = std::vector<std::string>;

TEST(TaskbarProgress, DecisionsOfARun) {
  struct Case {
    const char* name;
    bool succeeded;
    bool inFront;
    Calls atEnd; // the calls of RunEnded
  };
  const Case cases[] = {
      {"success in front", true, true, {"none"}},
      {"success behind another program", true, false, {"none", "flash"}},
      {"failure in front", false, true, {"error", "100"}},
      {"failure behind another program", false, false, {"error", "100", "flash"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto calls = std::make_shared<Calls>();
    app::TaskbarProgress bar(std::make_unique<RecordingButton>(calls));
    bar.Progress(30); // no run yet: nothing shown
    bar.RunStarted();
    bar.Progress(5);
    bar.Progress(5); // the same value again: no call
    bar.Progress(140);
    EXPECT_EQ(*calls, (Calls{"normal", "0", "5", "100"}));
    calls->clear();
    bar.RunEnded(c.succeeded, c.inFront);
    EXPECT_EQ(*calls, c.atEnd);
    EXPECT_EQ(bar.State(), c.succeeded ? State::None : State::Error);
    calls->clear();
    bar.Progress(50); // after the end: ignored
    bar.ResultSeen();
    EXPECT_EQ(*calls, c.succeeded ? Calls{} : Calls{"none"});
    EXPECT_EQ(bar.State(), State::None);
  }
}

TEST(TaskbarProgress, RepeatStartsTheBarAgainWithoutLeavingTheNormalState) {
  auto calls = std::make_shared<Calls>();
  app::TaskbarProgress bar(std::make_unique<RecordingButton>(calls));
  bar.RunStarted();
  bar.Progress(40);
  bar.RunStarted(); // the automatic repeat's new run
  bar.Progress(-3);
  EXPECT_EQ(*calls, (Calls{"normal", "0", "40", "0"}));
}

// The window's runs: the state while the result box is open, and the button after it.
struct WindowRun {
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  std::vector<State> statesInBox;
  Calls callsAfter;
  std::int32_t code = 0;
  std::int32_t value = 0;
};

WindowRun RunWindow(const std::string& port, bool readInfoOnly) {
  WindowRun run;
  FastClock clock;
  ScriptedDialogs dialogs;
  auto deps = TestDeps(dialogs, true);
  deps.env.clock = &clock;
  deps.taskbarButton = [calls = run.calls] { return std::make_unique<RecordingButton>(calls); };
  AppWindows w(std::move(deps));
  auto& m = w.Main();
  dialogs.SetOnShow([&](const ShownBox&) { run.statesInBox.push_back(m.Taskbar().State()); });
  m.cbxPort().setEditText(QString::fromStdString(port));
  m.chkReadInfoOnly().setChecked(readInfoOnly);
  m.btnProg().click();
  EXPECT_TRUE(WaitFor([&] { return m.GetPresenter().LastOutcome().has_value(); }, 120s));
  WaitForWorkers();
  if (m.GetPresenter().LastOutcome()) {
    run.code = m.GetPresenter().LastOutcome()->code;
    run.value = m.GetPresenter().LastOutcome()->value;
  }
  EXPECT_EQ(m.Taskbar().State(), State::None);
  return run;
}

TEST(TaskbarProgress, WindowShowsTheRunAndHowItEnded) {
  {
    SCOPED_TRACE("a read of the information only, which succeeds");
    SimProcess sim({"--unit", "wlan", "--no-pace"});
    const WindowRun run = RunWindow(sim.Port(), true);
    ASSERT_EQ(run.code, cNT_ERROR);
    ASSERT_EQ(run.value, cEX_INFO_ONLY);
    ASSERT_GE(run.calls->size(), 3u);
    EXPECT_EQ((*run.calls)[0], "normal");
    EXPECT_EQ((*run.calls)[1], "0");
    EXPECT_EQ(run.statesInBox, std::vector<State>{State::None});
    // Cleared at the end; flashed only when the program was not in front.
    EXPECT_EQ((*run.calls)[2], "none");
    for (std::size_t i = 3; i < run.calls->size(); ++i) EXPECT_EQ((*run.calls)[i], "flash");
  }
  {
    SCOPED_TRACE("a port that cannot be opened");
    const WindowRun run = RunWindow("/nonexistent/zol-port", false);
    ASSERT_EQ(run.code, cNT_ERROR);
    EXPECT_EQ(run.statesInBox, std::vector<State>{State::Error});
    ASSERT_GE(run.calls->size(), 5u);
    EXPECT_EQ((*run.calls)[0], "normal");
    // The end: cleared with the controls, the error bar while the box is open, cleared after it.
    const Calls& c = *run.calls;
    Calls tail(c.begin() + 2, c.end());
    std::erase(tail, "flash");
    EXPECT_EQ(tail, (Calls{"none", "error", "100", "none"}));
  }
}

} // namespace
} // namespace zol::test
