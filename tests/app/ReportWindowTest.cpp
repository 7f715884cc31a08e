// The report window: stamped lines, clearing, placement under the main window, and that the user
// cannot close it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QScrollBar>

#include "AppFixture.h"

namespace zol::test {
namespace {

// Eight characters of stamp, the arrow between blanks, then the text as capture 1; that capture
// may be empty, so a line without text matches too.
const QRegularExpression cStamped(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d -> (.*)$"));

TEST(ReportWindow, AddStampsLinesAndClearEmpties) {
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, true));
  auto& report = w.Report();
  EXPECT_TRUE(w.ReportLines().isEmpty());

  report.Add(QStringLiteral("Process cancelled!"));
  report.Add(QString());
  ASSERT_EQ(w.ReportLines().size(), 2);
  const auto first = cStamped.match(w.ReportLines()[0]);
  ASSERT_TRUE(first.hasMatch()) << w.ReportLines()[0].toStdString();
  EXPECT_EQ(first.captured(1), QStringLiteral("Process cancelled!"));
  // An empty text leaves the stamp and the arrow with its trailing blank.
  EXPECT_TRUE(cStamped.match(w.ReportLines()[1]).hasMatch());
  EXPECT_TRUE(w.ReportLines()[1].endsWith(QStringLiteral(" -> ")));
  // Eight characters of stamp plus the four of " -> ": nothing else may follow, not even a line
  // break.
  EXPECT_EQ(w.ReportLines()[1].size(), 12);

  report.Clear();
  report.Add(QStringLiteral("one"));
  // Comparing the whole list also shows that nothing from before Clear is left.
  EXPECT_EQ(w.ReportTexts(), QStringList{QStringLiteral("one")});
}

TEST(ReportWindow, LongReportScrollsToTheNewestLineWithoutWrapping) {
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, true));
  const QString wide(500, QLatin1Char('x'));
  for (int i = 0; i < 200; ++i) w.Report().Add(wide + QString::number(i));
  // Lets pending layout and scroll events run before the scroll bars are read.
  QApplication::processEvents();
  auto& memo = w.Report().Memo();
  // One block per Add: neither an empty first block nor a trailing one.
  EXPECT_EQ(memo.document()->blockCount(), 200);
  EXPECT_EQ(memo.lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(memo.isReadOnly());
  EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
  // Without this the check above would also pass on a report that fits its window, as 0 equals 0.
  EXPECT_GT(memo.verticalScrollBar()->maximum(), 0);
  EXPECT_GT(memo.horizontalScrollBar()->maximum(), 0);
}

TEST(ReportWindow, VisibleOnlyInInternalModeButAlwaysFilled) {
  for (const bool intern : {false, true}) {
    ScriptedDialogs dialogs;
    AppWindows w(TestDeps(dialogs, intern));
    EXPECT_EQ(w.Report().isVisible(), intern);
    w.Report().Add(QStringLiteral("line"));
    // Holds for the hidden window too: text added while it is not shown is kept.
    EXPECT_EQ(w.ReportTexts(), QStringList{QStringLiteral("line")});
  }
}

// The user's close request (the window manager's) is refused: see WindowX11Test. The program itself
// closes the window when it ends.
TEST(ReportWindow, HasNoWindowButtonsAndOnlyTheProgramClosesIt) {
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, true));
  const Qt::WindowFlags flags = w.Report().windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(w.Report().close());
  EXPECT_FALSE(w.Report().isVisible());
}

TEST(ReportWindow, StartsUnderTheMainWindowAndFollowsItsMoves) {
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, true));
  auto& main = w.Main();
  auto& report = w.Report();
  // Reads the frame afresh on each call. Top plus height is the first row below the frame;
  // QRect::bottom() is one less, for top 100 and height 50 it gives 149, not 150.
  const auto under = [&main] {
    const QRect f = main.frameGeometry();
    return QPoint(f.left(), f.top() + f.height());
  };
  EXPECT_EQ(report.pos(), under());
  EXPECT_EQ(report.width(), main.width());

  const QSize sizeBefore = report.size();
  // Steps to both sides, down and up, each from where the last one ended.
  for (const QPoint delta : {QPoint(37, 23), QPoint(-50, 1), QPoint(0, -7)}) {
    main.move(main.pos() + delta);
    QApplication::processEvents();
    EXPECT_EQ(report.pos(), under());
  }
  // Moved away by itself, the report stays put until the main window moves again.
  report.move(report.pos() + QPoint(100, 100));
  QApplication::processEvents();
  // Proves the report really was displaced, or the last position check would show nothing.
  EXPECT_NE(report.pos(), under());
  // One pixel is enough, since the report returns to its place under the main window; merely
  // adding the step would leave it 100 pixels off both ways.
  main.move(main.pos() + QPoint(1, 1));
  QApplication::processEvents();
  EXPECT_EQ(report.pos(), under());
  EXPECT_EQ(report.size(), sizeBefore);
}

} // namespace
} // namespace zol::test
