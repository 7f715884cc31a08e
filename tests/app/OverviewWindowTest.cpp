// The overview window: its rows, column fitting and placement, and the two "Info" menu commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>

#include "AppFixture.h"
#include "comm/SharedOptions.h"
#include "firmware/Catalogue.h"
#include "firmware/HeaderFile.h"

namespace zol::test {
namespace {

// Opens the overview window through the two "Info" menu commands and compares its rows with the
// catalogue's headers or with a header file written to a temporary folder. The commands block
// while the window is open, so the checks are queued on a timer beforehand, and a flag proves that
// they ran. giFirmwareIndex and gFileHeader are shared by all tests, so each test that depends on
// the index sets it or causes its change first. Files are closed when the helper returns, before
// anything reads them.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
  const QString path = dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  return path;
}

const QByteArray cGoodHeader = "bootloader=3\nbootloader version=1\nclass=26135\nversionH=2\nversionL=5\n"
                               "platform=18\nprint=31\ndate=2020-01-07\n";

QStringList RowTexts(QTreeWidgetItem* item) {
  QStringList texts;
  for (int c = 0; c < item->columnCount(); ++c) texts << item->text(c);
  return texts;
}

// Uses the same formatting function as the code under test, so it proves order and content; the
// format itself is checked by the RowTexts test.
QStringList ExpectedRow(const TBl3FileHeader& h) {
  QStringList texts;
  for (const auto& t : app::OverviewRowTexts(h)) texts << QString::fromStdString(t);
  return texts;
}

// Runs fn while the overview is open modally, then closes it with its OK button.
void WhileOpen(app::TfrmInfo& info, std::function<void()> fn) {
  // The timer is tied to the window and lapses if that is destroyed. A failed assertion in fn
  // leaves fn alone, so OK is still clicked and the blocked menu command returns.
  QTimer::singleShot(0, &info, [&info, fn = std::move(fn)] {
    fn();
    info.OkButton().click();
  });
}

TEST(Overview, RowTexts) {
  TBl3FileHeader h;
  h.zol_class = 26135;
  h.zol_verH = 2;
  h.zol_verL = 5;
  h.zol_platform = 18;
  h.zol_print = 31;
  h.zol_date = "2020-01-07";
  h.zol_bl = 3;
  h.zol_bl_ver = 1;
  const auto t = app::OverviewRowTexts(h);
  // The low part is padded to two digits: 2 and 5 give "2.05", not "2.5".
  EXPECT_EQ(t[1], "2.05");
  EXPECT_EQ(t[4], "2020-01-07");
  EXPECT_EQ(t[5], "3.1");
  // The largest 16-bit value must print as unsigned; read as signed it would give "-1.1".
  h.zol_bl = 0xFFFF;
  EXPECT_EQ(app::OverviewRowTexts(h)[5], "65535.1");
}

TEST(Overview, FirmwareMenuListsTheBuiltInEntriesLastFirstOverTheMainWindow) {
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, true));
  auto& info = w.Info();
  EXPECT_EQ(info.windowTitle(), QStringLiteral("Overview"));
  ASSERT_EQ(GetFirmwareCount(), 3);

  // No choice, the first and the last built-in entry: the rows must be the same whichever is
  // selected.
  for (const int index : {-1, 1, 3}) {
    giFirmwareIndex = index;
    bool checked = false;
    WhileOpen(info, [&] {
      checked = true;
      auto& list = info.List();
      EXPECT_TRUE(info.isModal());
      ASSERT_EQ(list.topLevelItemCount(), 3) << "giFirmwareIndex " << index;
      // Row 0 shows entry 3 and row 2 shows entry 1; entry 0, the one from a file, is not listed
      // here.
      for (int row = 0; row < 3; ++row)
        EXPECT_EQ(RowTexts(list.topLevelItem(row)), ExpectedRow(GetFirmwareHeader(3 - row)));
      const QRect mainFrame = w.Main().frameGeometry();
      EXPECT_EQ(info.frameGeometry().topLeft(), mainFrame.topLeft());
      EXPECT_EQ(info.frameGeometry().height(), mainFrame.height());
    });
    w.Main().menInfoFirmwareClick();
    // Without this flag the test would pass even if the window had not opened.
    EXPECT_TRUE(checked);
  }
}

TEST(Overview, ColumnsFitHeaderOrWidestCellAndWindowIsTheirSumPlus30) {
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, true));
  auto& info = w.Info();
  auto& list = info.List();
  EXPECT_FALSE(list.header()->sectionsClickable());
  const QStringList headers{"Firmware", "Version", "Platform", "Print", "Date", "BL"};
  ASSERT_EQ(list.columnCount(), 6);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(list.headerItem()->text(c), headers[c]);

  // Fills and sizes the window without opening it, so no timer is needed here.
  info.Prepare(10, 20, 300);
  int sum = 0;
  for (int c = 0; c < 6; ++c) {
    // The wider of header and cells plus 5: a header of 60 and a widest cell of 72 give 77.
    const int expected = std::max(list.header()->sectionSizeHint(c), list.sizeHintForColumn(c)) + 5;
    EXPECT_EQ(list.columnWidth(c), expected) << "column " << c;
    sum += list.columnWidth(c);
  }
  // Fitting again must change nothing and return the same sum; with a sum of 400 the window is 430
  // wide.
  EXPECT_EQ(info.FitColumns(), sum);
  EXPECT_EQ(info.width(), sum + 30);
  // The widest cell, not the header, sets the "Firmware" column.
  EXPECT_GT(list.sizeHintForColumn(0), list.header()->sectionSizeHint(0));
}

TEST(Overview, FileVersionAddsTheFileEntryFirst) {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, true, {"f:+"}));
  ASSERT_TRUE(w.Main().menInfoFile().isVisible());
  dialogs.SetNextFile(WriteFile(dir, "header.txt", cGoodHeader));
  bool checked = false;
  WhileOpen(w.Info(), [&] {
    checked = true;
    auto& list = w.Info().List();
    // The file's entry and the three built-in ones, which follow in their usual order from entry 3
    // down.
    ASSERT_EQ(list.topLevelItemCount(), 4);
    EXPECT_EQ(list.topLevelItem(0)->text(1), QStringLiteral("2.05"));
    EXPECT_EQ(list.topLevelItem(0)->text(4), QStringLiteral("2020-01-07"));
    EXPECT_EQ(list.topLevelItem(0)->text(5), QStringLiteral("3.1"));
    EXPECT_EQ(RowTexts(list.topLevelItem(1)), ExpectedRow(GetFirmwareHeader(3)));
  });
  w.Main().menInfoFileClick();
  EXPECT_TRUE(checked);
  EXPECT_EQ(giFirmwareIndex.load(), 0);
  EXPECT_EQ(dialogs.LastOpenDir(), QCoreApplication::applicationDirPath());
}

TEST(Overview, FileVersionWithAnUnreadableFileShowsTheErrorAndNoOverview) {
  QTemporaryDir dir;
  const QString bad = WriteFile(dir, "bad.txt", "bootloader=3\nbootloader version=1\nClass=26135\n");
  std::string expectedText;
  // The expected message comes from the reader itself, using a scratch header, so the shared one
  // stays untouched and the wording is not repeated here.
  try {
    TBl3FileHeader scratch;
    ReadHeaderFile(bad.toStdString(), scratch);
  } catch (const HeaderFileError& e) {
    expectedText = e.what();
  }
  ASSERT_FALSE(expectedText.empty());

  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, true, {"f:+"}));
  // Neither "none" nor the file's entry 0, so any change by the failed command would show.
  giFirmwareIndex = 2;
  const TBl3FileHeader before = gFileHeader;
  dialogs.SetNextFile(bad);
  bool opened = false;
  // If the window did open, reject() lets the blocked command return and the test fails instead of
  // hanging.
  QTimer::singleShot(0, &w.Info(), [&] {
    if (w.Info().isVisible()) {
      opened = true;
      w.Info().reject();
    }
  });
  w.Main().menInfoFileClick();
  // Without a modal window nothing has run the timer yet; it must fire now, while the local flag
  // it refers to still exists.
  QApplication::processEvents();
  EXPECT_FALSE(opened);
  const auto errors = dialogs.BoxesOf(ShownBox::Kind::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text.toStdString(), expectedText);
  EXPECT_EQ(giFirmwareIndex.load(), 2);
  EXPECT_EQ(gFileHeader, before);

  // A cancelled dialog or a file that does not exist does nothing at all.
  dialogs.ClearBoxes();
  dialogs.SetNextFile(QString());
  w.Main().menInfoFileClick();
  dialogs.SetNextFile(dir.filePath("missing.txt"));
  w.Main().menInfoFileClick();
  EXPECT_TRUE(dialogs.BoxesOf(ShownBox::Kind::Error).empty());
  EXPECT_EQ(giFirmwareIndex.load(), 2);
}

} // namespace
} // namespace zol::test
