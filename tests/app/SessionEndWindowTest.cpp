// The window's run holds the session end and the machine's sleep: a run against a logger that never
// answers (so it stays active and repeats) is watched through the window's guard and, where the
// build takes logind's lock, through a stand-in for logind on a private system bus.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cstdlib>
#include <memory>
#include <optional>

#include "AppFixture.h"
#include "gui/SessionEnd.h"
#include "comm/Notifications.h"
#include "support/FastClock.h"
#include "support/SimProcess.h"
#ifdef ZOL_TEST_FAKE_LOGIND
#include "platform/FakeLogind.h"
#include "platform/PrivateBus.h"
#endif

namespace zol::test {
namespace {

using namespace std::chrono_literals;

TEST(SessionEndWindow, RunHoldsTheSessionEndAndSleepFromStartToEndAcrossARepeat) {
#ifdef ZOL_TEST_FAKE_LOGIND
  // The system bus is the private one: set before the stand-in's thread starts, taken back after
  // it has ended.
  std::optional<PrivateBus> bus;
  if (PrivateBus::Available()) {
    bus.emplace();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->Address().c_str(), 1);
  }
  struct UnsetBus {
    ~UnsetBus() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
  } unsetBus;
  std::unique_ptr<FakeLogind> logind;
  if (bus) logind = std::make_unique<FakeLogind>(bus->Address());
#endif
  SimProcess sim({"--silent", "--no-pace"});
  FastClock clock;
  ScriptedDialogs dialogs;
  auto deps = TestDeps(dialogs, true);
  deps.env.clock = &clock;
  AppWindows w(std::move(deps));
  auto& m = w.Main();
  const gui::SessionEndGuard& guard = m.SessionEnd();
  EXPECT_EQ(guard.SessionEndAnswer(), std::nullopt);
  m.cbxPort().setEditText(QString::fromStdString(sim.Port()));

  m.btnProg().click();
  EXPECT_EQ(guard.SessionEndAnswer(), std::optional<bool>(false));
  EXPECT_EQ(guard.Reason(), "Firmware update in progress on " + sim.Port() + ". Do not switch off.");

  // The repeat starts the worker again: the holds stay those of the run.
  const auto starts = [&] {
    return w.ReportTexts().filter(QRegularExpression(QStringLiteral("^Start at serial port "))).size();
  };
  ASSERT_TRUE(WaitFor([&] { return starts() == 2; }, 120s)) << w.ReportTexts().join('\n').toStdString();
  EXPECT_EQ(guard.SessionEndAnswer(), std::optional<bool>(false));
#ifdef ZOL_TEST_FAKE_LOGIND
  if (logind) {
    EXPECT_TRUE(guard.KeepsAwake());
    ASSERT_EQ(logind->Granted(), 1u);
    EXPECT_TRUE(logind->Held(0));
  }
#endif

  m.btnCancel().click();
  ASSERT_TRUE(WaitFor([&] { return m.GetPresenter().LastOutcome().has_value(); }, 120s));
  WaitForWorkers();
  EXPECT_EQ(m.GetPresenter().LastOutcome()->value, cEX_CANCEL);
  EXPECT_EQ(guard.SessionEndAnswer(), std::nullopt);
  EXPECT_EQ(guard.Reason(), "");
  EXPECT_FALSE(guard.KeepsAwake());
#ifdef ZOL_TEST_FAKE_LOGIND
  if (logind) {
    EXPECT_TRUE(logind->WaitReleased(0, 10s));
  }
#endif
}

} // namespace
} // namespace zol::test
