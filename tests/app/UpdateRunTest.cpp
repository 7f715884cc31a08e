// Whole runs through the window against the simulator: a WLAN update, and the automatic repeat
// after a communication error with a Cancel pressed while the repeat waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <cstdio>

#include "AppFixture.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "presenter/Presenter.h"
#include "support/FastClock.h"
#include "support/SimProcess.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;

const QString cCaption = QString::fromLatin1(cAppCaption);

TEST(UpdateRun, WholeWlanUpdateThroughTheWindow) {
  SimProcess sim({"--unit", "wlan", "--no-pace"});
  FastClock clock; // skips the settling waits; time-outs still run in real time
  ScriptedDialogs dialogs;
  dialogs.SetNextAnswer(true); // "Do you save your measurements ?..."
  auto deps = TestDeps(dialogs, false);
  deps.env.clock = &clock;
  AppWindows w(std::move(deps));
  auto& m = w.Main();
  m.cbxPort().setEditText(QString::fromStdString(sim.Port()));

  // The application title while each report line arrives: after a progress line it must show that
  // percentage until the run has ended.
  std::vector<std::pair<QString, std::string>> titles;
  QObject::connect(&w.Report().Memo(), &QPlainTextEdit::blockCountChanged, &w.Report(),
                   [&] { titles.emplace_back(w.ReportTexts().value(w.ReportTexts().size() - 2), m.AppTitle()); });

  m.btnProg().click();
  ASSERT_TRUE(WaitFor([&] { return m.GetPresenter().LastOutcome().has_value(); }, 300s)) << sim.LogText();
  WaitForWorkers();
  ASSERT_EQ(m.GetPresenter().LastOutcome()->code, cNT_DONE) << w.ReportTexts().join('\n').toStdString();

  const QStringList report = w.ReportTexts();
  if (qEnvironmentVariableIsSet("ZOL_TEST_DUMP_REPORT")) std::printf("%s\n", qPrintable(report.join('\n')));
  const QString success = QString::fromStdString(SuccessText(giFirmwareIndex));
  EXPECT_EQ(report.first(), QStringLiteral("Start at serial port \"%1\"").arg(QString::fromStdString(sim.Port())));
  EXPECT_EQ(report.last(), success);
  EXPECT_FALSE(report.filter(QRegularExpression(QStringLiteral("^Class 26135 \\["))).isEmpty());
  EXPECT_FALSE(report.filter(QRegularExpression(QStringLiteral("^Update class 26153 \\["))).isEmpty());
  EXPECT_FALSE(report.filter(QRegularExpression(QStringLiteral("^Check "))).isEmpty());
  EXPECT_EQ(report.count(QString::fromStdString(UpdateEntryText(giFirmwareIndex))), 1);

  // Progress lines rise and stay below 100.
  int last = -1;
  int progressLines = 0;
  const QRegularExpression progress(QStringLiteral("^Progress (\\d+)%$"));
  for (const QString& line : report) {
    const auto match = progress.match(line);
    if (!match.hasMatch()) continue;
    ++progressLines;
    const int value = match.captured(1).toInt();
    EXPECT_GT(value, last);
    EXPECT_LT(value, 100);
    last = value;
  }
  EXPECT_GT(progressLines, 10);
  int titlesChecked = 0;
  for (const auto& [previous, title] : titles) {
    const auto match = progress.match(previous);
    if (!match.hasMatch() || title == cAppCaption) continue; // the caption is back once the run ended
    EXPECT_EQ(QString::fromStdString(title), match.captured(1) + "%");
    ++titlesChecked;
  }
  EXPECT_GT(titlesChecked, 0);

  // Final result: report, status and box; bar at 100; idle again with the caption as title.
  EXPECT_EQ(m.StatusText(), success);
  const auto boxes = dialogs.BoxesOf(ShownBox::Kind::Information);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, success);
  EXPECT_EQ(boxes[0].title, cCaption);
  EXPECT_EQ(m.ProgressBar1().value(), 100);
  EXPECT_EQ(m.AppTitle(), cAppCaption);
  EXPECT_TRUE(m.btnClose().isVisible());
  EXPECT_TRUE(m.cbxPort().isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  const auto state = sim.Report();
  EXPECT_TRUE(state.value("programmed", false)) << state.dump();
}

TEST(UpdateRun, SilentLoggerIsRepeatedAndACancelDuringTheWaitSurvivesTheRepeat) {
  SimProcess sim({"--silent", "--no-pace"});
  FastClock clock;
  ScriptedDialogs dialogs;
  auto deps = TestDeps(dialogs, true);
  deps.env.clock = &clock;
  AppWindows w(std::move(deps));
  auto& m = w.Main();
  m.cbxPort().setEditText(QString::fromStdString(sim.Port()));

  m.btnProg().click();
  ASSERT_TRUE(WaitFor([&] { return m.GetPresenter().RepeatPending(); }, 120s))
      << w.ReportTexts().join('\n').toStdString();
  const QString repeat = QString::fromLatin1(cRepeatText);
  EXPECT_EQ(m.StatusText(), repeat);
  EXPECT_EQ(w.ReportTexts().last(), repeat);
  EXPECT_TRUE(m.btnCancel().isVisible()); // still running while the repeat waits
  EXPECT_TRUE(dialogs.Boxes().empty());   // no box for a communication error

  m.btnCancel().click();
  ASSERT_TRUE(WaitFor([&] { return m.GetPresenter().LastOutcome().has_value(); }, 120s));
  WaitForWorkers();
  EXPECT_EQ(m.GetPresenter().LastOutcome()->value, cEX_CANCEL);

  const QStringList report = w.ReportTexts();
  EXPECT_EQ(report.filter(QRegularExpression(QStringLiteral("^Start at serial port "))).size(), 2);
  EXPECT_EQ(report.count(repeat), 1);
  EXPECT_EQ(report.last(), QStringLiteral("Process cancelled!"));
  const auto boxes = dialogs.BoxesOf(ShownBox::Kind::Information);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Process cancelled!"));
}

} // namespace
} // namespace zol::test
