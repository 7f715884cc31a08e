// The main window: start-up settings and layout, the Update and File buttons with their questions,
// the running state, Cancel and the close question, the port field's reaction to port changes,
// and the real message boxes.
#include <gtest/gtest.h>

#include <ostream>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "AppFixture.h"
#include "support/FixtureSysfs.h"
#include "app/PortChangeNotifier.h"
#include "comm/SerialPortList.h"
#include "app/InternSetting.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "firmware/Catalogue.h"
#include "options/StartupOptions.h"
#include "options/UpdateQuestion.h"
#include "support/FastClock.h"
#include "support/PtyPair.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;

// Puts the main window through start-up, a run, cancelling, closing and port changes, and reads
// the results from its controls, the report lines and shared globals such as giFirmwareIndex.
// ScriptedDialogs stands in for the real boxes: a test sets the next answer or file before the
// click that needs it, then looks at the boxes recorded. It is declared before AppWindows, so it
// outlives the window using it. A started run ends asynchronously, so the tests wait for its
// outcome and then for the workers before comparing. The last group opens real message boxes, and
// its checks must be queued before the blocking call.
const QString cCaption = QString::fromLatin1(cAppCaption);

// ---- start-up ------------------------------------------------------------------------------------

struct OptionCase {
  // Becomes part of the failure and listing output through PrintTo; no check depends on it.
  const char* what;
  bool intern;
  std::vector<std::string> args;
  // Stays true unless "cc:-" is accepted, which takes internal mode.
  bool compareClass;
  // True once "mf:+" is accepted, in either mode; the status bar then starts with "F".
  bool clearsMeasurements;
  // 0 in normal mode, 1 in internal mode, 2 when internal mode also accepts "f:+".
  int internLevel;
};
// Test names show the case's description.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.what; }

class StartupOptionsInWindow : public testing::TestWithParam<OptionCase> {};

// The options act while the window is built, so the globals are read right after construction, and
// the controls are then checked against the same row of the table.
TEST_P(StartupOptionsInWindow, SetOptionsAndControls) {
  const auto& c = GetParam();
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, c.intern, c.args));
  auto& m = w.Main();
  EXPECT_EQ(gbCompareClass.load(), c.compareClass);
  EXPECT_EQ(gbClearsMeasurements, c.clearsMeasurements);
  EXPECT_EQ(giInternLevel, c.internLevel);

  // An otherwise empty status bar is part of the check: without "mf:+" nothing at all may stand
  // there at start.
  EXPECT_EQ(m.StatusText(), c.clearsMeasurements ? QStringLiteral("F") : QString());
  EXPECT_EQ(m.chkReadInfoOnly().isVisible(), c.intern);
  EXPECT_FALSE(m.chkReadInfoOnly().isChecked());
  EXPECT_EQ(w.Report().isVisible(), c.intern);

  // Internal mode alone is not enough for the file functions: at level 1 the report and the check
  // box show, but the File button and its menu entry stay hidden.
  const bool fileFunctions = c.internLevel == 2;
  EXPECT_EQ(m.btnFile().isVisible(), fileFunctions);
  EXPECT_EQ(m.menInfoFile().isVisible(), fileFunctions);
  EXPECT_TRUE(m.menInfoFirmware().isVisible());
  const QRect prog = m.btnProg().geometry();
  const QRect file = m.btnFile().geometry();
  const int closeWidth = m.btnClose().width();
  if (fileFunctions) {
    // Integer division, so an odd width loses a pixel. With a Close button 100 wide, Update and
    // File are 50 each and File starts 58 right of Update's left edge: 50 for Update and a gap of
    // 8.
    EXPECT_EQ(prog.width(), closeWidth / 2);
    EXPECT_EQ(file.width(), closeWidth / 2);
    EXPECT_EQ(file.left(), prog.left() + prog.width() + 8);
    EXPECT_EQ(file.top(), prog.top());
  } else {
    EXPECT_EQ(prog.width(), closeWidth);
  }
}

// The rows pin down which argument wins. A bare "cc:" does not count as a match, so the "cc:-"
// after it still works; "mf:-" does count, so the "mf:+" after it is ignored. Prefixes ignore
// case, but values must match in full: "mf:++" and "f:+x" change nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupOptionsInWindow,
    testing::Values(
        OptionCase{"normal, no options", false, {}, true, false, 0},
        OptionCase{"CC:- in internal mode (prefix case ignored)", true, {"CC:-"}, false, false, 1},
        OptionCase{"cc:X does nothing", true, {"cc:X"}, true, false, 1},
        OptionCase{"cc: alone never matches, the next one does", true, {"cc:", "cc:-"}, false, false, 1},
        OptionCase{"cc:- and f:+ need internal mode; mf:+ does not", false, {"cc:-", "f:+", "mf:+"}, true, true, 0},
        OptionCase{"first mf: decides", true, {"mf:-", "mf:+"}, true, false, 1},
        OptionCase{"mf:+ in internal mode", true, {"mf:+"}, true, true, 1},
        OptionCase{"f:+ gives file functions", true, {"F:+"}, true, false, 2},
        OptionCase{"f:- keeps level 1", true, {"f:-"}, true, false, 1},
        OptionCase{"values compared exactly", true, {"mf:++", "f:+x"}, true, false, 1}));

// The hidden "Read info only" box takes no room: under the last control shown is the same margin
// in both modes, and the status bar follows.
TEST(MainWindow, HiddenCheckBoxTakesNoRoom) {
  ScriptedDialogs dialogs;
  // Both windows stay open to the end of the test, so their sizes are compared under the same
  // style and fonts.
  AppWindows normal(TestDeps(dialogs, false));
  auto& n = normal.Main();
  ASSERT_TRUE(n.chkReadInfoOnly().isHidden());
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. A button at top 40 with
  // height 25 has bottom 64; in a panel 73 high the margin is 73 - 65 = 8.
  const int normalMargin = n.pnlTop().height() - (n.btnProg().geometry().bottom() + 1);
  const int normalHeight = n.height();

  AppWindows intern(TestDeps(dialogs, true));
  auto& i = intern.Main();
  ASSERT_FALSE(i.chkReadInfoOnly().isHidden());
  EXPECT_GT(i.chkReadInfoOnly().geometry().top(), i.btnProg().geometry().bottom());
  const int internMargin = i.pnlTop().height() - (i.chkReadInfoOnly().geometry().bottom() + 1);
  EXPECT_EQ(normalMargin, internMargin);
  EXPECT_GT(normalMargin, 0);
  // The internal window must grow by more than the box's own height, because the spacing above the
  // box comes on top of it.
  EXPECT_LT(normalHeight + i.chkReadInfoOnly().height(), i.height());
  EXPECT_EQ(n.pnlTop().geometry().bottom() + 1, n.statusBar()->geometry().top());
}

TEST(MainWindow, CaptionLayoutAndIdleState) {
  ScriptedDialogs dialogs;
  // Internal mode with "f:+" makes every optional control visible, so all captions can be checked
  // in one window.
  AppWindows w(TestDeps(dialogs, true, {"f:+"}, {"/dev/ttyUSB0", "/dev/ttyUSB3"}));
  auto& m = w.Main();
  EXPECT_EQ(m.windowTitle(), cCaption);
  EXPECT_EQ(m.AppTitle(), cAppCaption);
  EXPECT_EQ(m.windowIconText(), cCaption); // the application title; Qt adds nothing to captions
  EXPECT_EQ(m.lblPort().text(), QStringLiteral("Comport:"));
  EXPECT_EQ(m.btnProg().text(), QStringLiteral("Update"));
  EXPECT_EQ(m.btnFile().text(), QStringLiteral("File"));
  EXPECT_EQ(m.btnClose().text(), QStringLiteral("Close"));
  EXPECT_EQ(m.btnCancel().text(), QStringLiteral("Cancel"));
  EXPECT_EQ(m.menInfo().title(), QStringLiteral("Info"));
  EXPECT_EQ(m.menInfoFirmware().text(), QStringLiteral("Firmware"));
  EXPECT_EQ(m.menInfoFile().text(), QStringLiteral("File version"));
  EXPECT_EQ(m.ProgressBar1().minimum(), 0);
  EXPECT_EQ(m.ProgressBar1().maximum(), 100);

  // Port list with its first entry selected; the field stays editable.
  ASSERT_EQ(m.cbxPort().count(), 2);
  EXPECT_EQ(m.cbxPort().currentText(), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_TRUE(m.cbxPort().isEditable());

  // Idle: Close shown, Cancel hidden in the same place and size.
  EXPECT_TRUE(m.btnClose().isVisible());
  EXPECT_FALSE(m.btnCancel().isVisible());
  // Close and Cancel take turns in one spot, so equal geometry keeps the layout still when a run
  // starts or ends.
  EXPECT_EQ(m.btnCancel().geometry(), m.btnClose().geometry());
  EXPECT_TRUE(m.btnProg().isEnabled());
  EXPECT_TRUE(m.cbxPort().isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Nothing under the panel: the status bar follows it directly and ends the window.
  EXPECT_EQ(m.pnlTop().geometry().bottom() + 1, m.statusBar()->geometry().top());
  EXPECT_EQ(m.statusBar()->geometry().bottom() + 1, m.height());
  // Fixed size, no maximise box, centred on the screen.
  EXPECT_EQ(m.minimumSize(), m.maximumSize());
  EXPECT_FALSE(m.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(m.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // The distance is |dx| + |dy|, so halving odd sizes may put the centre one pixel off in both
  // directions (1 + 1 = 2) and still pass.
  EXPECT_LE((m.frameGeometry().center() - screenCentre).manhattanLength(), 2)
      << m.frameGeometry().x() << "," << m.frameGeometry().y() << " " << m.frameGeometry().width() << "x"
      << m.frameGeometry().height() << " screen " << screenCentre.x() << "," << screenCentre.y();
  // The open-file dialog starts in the program's folder.
  EXPECT_EQ(m.OpenDialogFolder(), QCoreApplication::applicationDirPath());
}

TEST(MainWindow, NoPortsGivesAnEmptyField) {
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, false));
  EXPECT_EQ(w.Main().cbxPort().count(), 0);
  EXPECT_TRUE(w.Main().cbxPort().currentText().isEmpty());
}

// ---- the per-user setting ------------------------------------------------------------------------

// The window reads the setting as the Qt settings store writes it (the core's reader, shared with
// the command line).
TEST(InternSetting, OnlyTheIntegerCodeSwitchesInternalModeOn) {
  QTemporaryDir dir;
  // Kept for the end of the test. A null QByteArray means the variable was not set, which differs
  // from set but empty.
  const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
  // The writer below is QSettings and the reader is not, so the environment variable and the
  // QSettings paths must name the same folder for both to meet in one file.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  const int code = InternCode();
  struct Case {
    // No value means the key is removed; that is a separate case from the stored empty string in
    // the last row.
    std::optional<QVariant> value;
    bool intern;
  };
  // A string of digits, an int and a qlonglong all end up as the same digits in the settings file,
  // so all three switch the mode on. Trailing text, a list or the next higher number must not.
  const Case cases[] = {{std::nullopt, false},
                        {QString::number(code), true},
                        {code, true},
                        {static_cast<qlonglong>(code), true},
                        {QStringLiteral("%1 ; x").arg(code), false}, // written quoted: no comment
                        {QString::number(code + 1), false},
                        {QString::number(code) + QStringLiteral("x"), false},
                        {QStringList{QString::number(code), QStringLiteral("1")}, false},
                        {QStringLiteral("abc"), false},
                        {QString(), false}};
  for (const auto& c : cases) {
    {
      // The inner block matters: the QSettings destructor writes the file, and it has to run
      // before ReadInternSetting looks at it.
      QSettings s(QStringLiteral("Quendaro"), QStringLiteral("Zol"));
      if (c.value) s.setValue(QStringLiteral("intern"), *c.value);
      else s.remove(QStringLiteral("intern"));
    }
    EXPECT_EQ(app::ReadInternSetting(), c.intern) << (c.value ? c.value->toString().toStdString() : "(missing)");
  }
  QFile::remove(dir.filePath(QStringLiteral("Quendaro/Zol.conf")));
  // Restores the exact earlier state, so that later tests in this process find the variable unset
  // if it was unset before.
  if (oldXdg.isNull()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", oldXdg);
}

// ---- Update and File ----------------------------------------------------------------------------

struct UpdateCase {
  const char* what;
  bool intern;
  std::vector<std::string> args;
  // An answer is scripted just for the rows that expect a question.
  std::optional<bool> answer;          // the question's answer; none = no question expected
  std::optional<std::string> question; // expected question text
  // False for the rows answered "No": the presenter must not be running after the click and the
  // old report must remain.
  bool starts;
  QString port;
};
// Test names show the case's description.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.what; }

class UpdateButton : public testing::TestWithParam<UpdateCase> {};

// One click leads to one of two ends: a refused question leaves everything as it was, and
// otherwise the run starts, fails on the port and shows the same error in the report, status bar,
// tool tip and result box.
TEST_P(UpdateButton, AsksWhereDueAndStartsOnlyOnYes) {
  const auto& c = GetParam();
  ScriptedDialogs dialogs;
  if (c.answer) dialogs.SetNextAnswer(*c.answer);
  AppWindows w(TestDeps(dialogs, c.intern, c.args));
  auto& m = w.Main();
  m.cbxPort().setEditText(c.port);
  // A marker line: a refused start must leave it in the report, and a real start must clear it.
  w.Report().Add(QStringLiteral("line of the last run"));

  // Report and status already show a final text while its box is open.
  bool sawBoxWithTextShown = false;
  // Runs while the box is being shown, the one moment at which the order "text first, box second"
  // can be seen. Confirm boxes are skipped because they come before the run has any result.
  dialogs.SetOnShow([&](const ShownBox& box) {
    if (box.kind != ShownBox::Kind::Information) return;
    sawBoxWithTextShown = m.StatusText() == box.text && w.ReportTexts().last() == box.text;
  });

  m.btnProg().click();
  // The question is asked and answered within click(), so it is already recorded here without
  // waiting.
  const auto questions = dialogs.BoxesOf(ShownBox::Kind::Confirm);
  if (c.question) {
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text.toStdString(), *c.question);
    EXPECT_EQ(questions[0].title, QStringLiteral("Confirm"));
  } else {
    EXPECT_TRUE(questions.empty());
  }

  if (!c.starts) {
    EXPECT_FALSE(m.GetPresenter().IsRunning());
    EXPECT_EQ(w.ReportTexts(), QStringList{QStringLiteral("line of the last run")});
    return;
  }
  // The port cannot be opened: the run ends with error code 10 naming the port field's text.
  ASSERT_TRUE(WaitFor([&] { return m.GetPresenter().LastOutcome().has_value(); }, 30s));
  // The outcome alone does not show that the run's threads have finished, so they are waited for
  // as well before the comparisons.
  WaitForWorkers();
  const QString error = QStringLiteral("Aborted because serial port \"%1\" is not ready!").arg(c.port);
  // Exactly two lines, so the marker line is gone. With an empty port field the first one reads:
  // Start at serial port "".
  EXPECT_EQ(w.ReportTexts(), (QStringList{QStringLiteral("Start at serial port \"%1\"").arg(c.port), error}));
  EXPECT_EQ(m.StatusText(), error);
  EXPECT_EQ(m.StatusBar1().toolTip(), error);
  const auto results = dialogs.BoxesOf(ShownBox::Kind::Information);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].text, error);
  EXPECT_EQ(results[0].title, cCaption);
  EXPECT_TRUE(sawBoxWithTextShown);
  EXPECT_FALSE(m.GetPresenter().IsRunning());
  EXPECT_TRUE(m.btnProg().isEnabled());
  EXPECT_TRUE(m.btnClose().isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(m.AppTitle(), cAppCaption);
}

// The texts are compared byte for byte, so the CR LF line ends belong to the expectation.
const char* const cSaveQuestion = "Do you save your measurements ?\r\nDo you really continue without saving ?";
const char* const cClearsQuestion = "This update clears all measurements!\r\nDo you really continue ?";
// The folder does not exist either, so opening the port fails at once and a started run ends
// without any device attached.
const QString cNoPort = QStringLiteral("/nonexistent/ttyZOL");

// With "mf:+" the question about clearing replaces the one about saving, and it is asked in
// internal mode too, where the save question is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateButton,
    testing::Values(
        UpdateCase{"normal mode, No", false, {}, false, cSaveQuestion, false, cNoPort},
        UpdateCase{"normal mode, Yes", false, {}, true, cSaveQuestion, true, cNoPort},
        UpdateCase{"clears measurements, No", false, {"mf:+"}, false, cClearsQuestion, false, cNoPort},
        UpdateCase{
            "clears measurements asked in internal mode", true, {"mf:+"}, false, cClearsQuestion, false, cNoPort},
        UpdateCase{"internal mode asks nothing", true, {}, std::nullopt, std::nullopt, true, cNoPort},
        UpdateCase{"empty port field still starts", true, {}, std::nullopt, std::nullopt, true, QString()}));

TEST(FileButton, ReadsTheHeaderFileThenStartsWithoutQuestion) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.txt");
  const QString bad = dir.filePath("bad.txt");
  {
    // Both files close at the end of this block, which puts their content on disk before the
    // window reads them.
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bootloader=3\nbootloader version=1\nclass=26135\nversionH=2\nversionL=5\nplatform=18\nprint=31\n"
            "date=2020-01-07\n");
    QFile g(bad);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // The "x" stands where the good file has a number, so reading stops with an error after one
    // valid line.
    g.write("bootloader=3\nbootloader version=x\n");
  }
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, true, {"f:+"}));
  auto& m = w.Main();
  m.cbxPort().setEditText(cNoPort);

  // Cancelled dialog: nothing happens.
  dialogs.SetNextFile(QString());
  // An empty file name is how the scripted dialog reports a cancel.
  m.btnFile().click();
  EXPECT_FALSE(m.GetPresenter().IsRunning());
  EXPECT_TRUE(w.ReportTexts().isEmpty());

  // A file that cannot be read: its error is shown and nothing starts.
  dialogs.SetNextFile(bad);
  m.btnFile().click();
  EXPECT_FALSE(m.GetPresenter().IsRunning());
  // The File button reports a bad file in an Information box, unlike the "File version" menu
  // command, which uses an Error box.
  const auto errorBoxes = dialogs.BoxesOf(ShownBox::Kind::Information);
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_FALSE(errorBoxes[0].text.isEmpty());
  EXPECT_EQ(m.StatusText(), errorBoxes[0].text);
  // Still no choice made: a failed read must not select entry 0, the entry that stands for the
  // file.
  EXPECT_EQ(giFirmwareIndex.load(), -1);

  // A good file: entry 0 is chosen and the run starts.
  dialogs.ClearBoxes();
  dialogs.SetNextFile(good);
  m.btnFile().click();
  EXPECT_TRUE(dialogs.BoxesOf(ShownBox::Kind::Confirm).empty());
  ASSERT_TRUE(WaitFor([&] { return !m.GetPresenter().IsRunning(); }, 30s));
  WaitForWorkers();
  EXPECT_EQ(giFirmwareIndex.load(), 0);
  // Comes from the line versionL=5, which shows that the header read from the file reached the
  // shared one.
  EXPECT_EQ(gFileHeader.zol_verL, 5);
  // Just the first line is compared, since the run adds its port error after it.
  EXPECT_EQ(w.ReportTexts().first(), QStringLiteral("Start at serial port \"%1\"").arg(cNoPort));
}

// ---- running state, Cancel, closing --------------------------------------------------------------

TEST(MainWindow, ClosingWhileIdleAsksNothing) {
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, false));
  // close() returns whether the window accepted the close, so true without a recorded box means
  // that nobody was asked.
  EXPECT_TRUE(w.Main().close());
  EXPECT_TRUE(dialogs.Boxes().empty());
  EXPECT_FALSE(w.Main().RunAbandoned());
}

TEST(MainWindow, RunningStateCancelAndTheCloseQuestion) {
  PtyPair pty; // nobody answers on the other side: the run keeps trying and repeating
  // The window's settings hold a pointer to the clock, so it is declared before the window and
  // destroyed after it.
  FastClock clock;
  ScriptedDialogs dialogs;
  // "f:+" makes the File button and its menu entry available, so that their being disabled during
  // the run means something.
  auto deps = TestDeps(dialogs, true, {"f:+"});
  deps.env.clock = &clock;
  AppWindows w(std::move(deps));
  auto& m = w.Main();
  m.cbxPort().setEditText(QString::fromStdString(pty.SlavePath()));

  m.btnProg().click();
  ASSERT_TRUE(m.GetPresenter().IsRunning());
  EXPECT_FALSE(m.btnProg().isEnabled());
  EXPECT_FALSE(m.btnFile().isEnabled());
  EXPECT_FALSE(m.menInfoFile().isEnabled());
  EXPECT_TRUE(m.menInfoFirmware().isEnabled());
  EXPECT_FALSE(m.cbxPort().isEnabled());
  EXPECT_TRUE(m.chkReadInfoOnly().isEnabled());
  EXPECT_FALSE(m.btnClose().isVisible());
  EXPECT_TRUE(m.btnCancel().isVisible());
  // An assertion rather than an expectation, because the next line dereferences the cursor.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  // "No" keeps the window; "Yes" closes it and marks the run as abandoned.
  dialogs.SetNextAnswer(false);
  // The refused close must have no side effect: the window stays visible and the run is not marked
  // as abandoned.
  EXPECT_FALSE(m.close());
  EXPECT_TRUE(m.isVisible());
  EXPECT_FALSE(m.RunAbandoned());
  ASSERT_EQ(dialogs.BoxesOf(ShownBox::Kind::Confirm).size(), 1u);
  EXPECT_EQ(dialogs.BoxesOf(ShownBox::Kind::Confirm)[0].text, QString::fromLatin1(cCloseQuestion));
  dialogs.SetNextAnswer(true);
  EXPECT_TRUE(m.close());
  EXPECT_TRUE(m.RunAbandoned());

  // The program would end here; the test stops the run instead.
  m.btnCancel().click();
  ASSERT_TRUE(WaitFor([&] { return m.GetPresenter().LastOutcome().has_value(); }, 60s));
  WaitForWorkers();
  // A cancelled run ends as an error whose value is cEX_CANCEL, so both parts are needed to tell
  // it from other failures.
  EXPECT_EQ(m.GetPresenter().LastOutcome()->code, cNT_ERROR);
  EXPECT_EQ(m.GetPresenter().LastOutcome()->value, cEX_CANCEL);
  EXPECT_EQ(m.StatusText(), QStringLiteral("Process cancelled!"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---- port changes --------------------------------------------------------------------------------

TEST(MainWindow, PortChangeRebuildsTheListKeepsTheTextAndReopensTheDropDown) {
  std::vector<std::string> ports{"/dev/ttyUSB0"};
  ScriptedDialogs dialogs;
  auto deps = TestDeps(dialogs, true);
  // The vector is captured by reference: assigning to ports changes what the next listing returns.
  deps.listPorts = [&ports] { return ports; };
  AppWindows w(std::move(deps));
  auto& m = w.Main();
  m.activateWindow();
  // Activation goes through the window manager and arrives later, so it is waited for before any
  // drop-down is expected to open.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
  // Text that is in none of the lists, so it can survive a rebuild only if the window puts it
  // back.
  m.cbxPort().setEditText(QStringLiteral("/dev/typed"));

  const auto items = [&m] {
    QStringList list;
    for (int i = 0; i < m.cbxPort().count(); ++i) list << m.cbxPort().itemText(i);
    return list;
  };

  ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
  // Called directly in place of a real port event, which makes the rebuild finish before the next
  // line.
  m.WMDeviceChange();
  EXPECT_EQ(items(), (QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
  EXPECT_EQ(m.cbxPort().currentText(), QStringLiteral("/dev/typed"));
  EXPECT_TRUE(m.cbxPort().view()->isVisible());

  // With the drop-down open, it shows the new list at once.
  ports = {"/dev/ttyUSB1"};
  m.WMDeviceChange();
  EXPECT_TRUE(m.cbxPort().view()->isVisible());
  EXPECT_EQ(items(), QStringList{"/dev/ttyUSB1"});
  EXPECT_EQ(m.cbxPort().currentText(), QStringLiteral("/dev/typed"));
  // Closed by hand so that the last part starts without a drop-down and would notice one being
  // opened.
  m.cbxPort().hidePopup();

  // While a run is in progress the list is rebuilt, but the drop-down stays closed.
  m.SetRunning(true);
  ports = {"/dev/ttyUSB2"};
  m.WMDeviceChange();
  EXPECT_EQ(items(), QStringList{"/dev/ttyUSB2"});
  EXPECT_FALSE(m.cbxPort().view()->isVisible());
  m.SetRunning(false);
}

TEST(MainWindow, PortArrivingIsNoticedWithoutUdevEvents) {
  FixtureSysfs sys;
  sys.AddTty("ttyUSB0", "ftdi_sio");
  const auto lister = [&sys] {
    std::vector<std::string> list;
    GetSerialPorts(list, sys.Root());
    return list;
  };
  // udev reports real devices, and links made in a temporary tree cause no events. The test
  // therefore makes sense only where the notifier falls back to rescanning the list.
  if (app::PortChangeNotifier(lister).UsesUdevEvents()) GTEST_SKIP() << "udev events are in use here, not the rescan";

  ScriptedDialogs dialogs;
  auto deps = TestDeps(dialogs, true);
  deps.listPorts = lister;
  // Turns on the watching itself; no WMDeviceChange call follows, so the second port can only come
  // from the notifier.
  deps.watchPorts = true;
  AppWindows w(std::move(deps));
  auto& field = w.Main().cbxPort();
  ASSERT_EQ(field.count(), 1);
  sys.AddTty("ttyUSB1", "ftdi_sio");
  ASSERT_TRUE(WaitFor([&] { return field.count() == 2; }, 20s));
  EXPECT_EQ(field.itemText(1), QStringLiteral("/dev/ttyUSB1"));
  // The new port joins the list but must not take over the field.
  EXPECT_EQ(field.currentText(), QStringLiteral("/dev/ttyUSB0"));
  field.hidePopup();
}

// ---- the real boxes ------------------------------------------------------------------------------

// Calls fn with the modal box once it is open.
void WithModalBox(std::function<void(QMessageBox&)> fn) {
  // A zero timer fires once an event loop runs, here the one of the box that the caller opens
  // next. This function has returned by then, so fn is moved into the timer, and whatever it
  // refers to must still be alive.
  QTimer::singleShot(0, [fn = std::move(fn)] {
    // A failed assertion leaves just this lambda; fn is then not called, and the box stays open.
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
    fn(*qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
  });
}

QStringList ButtonTexts(const QMessageBox& box) {
  QStringList texts;
  for (QAbstractButton* b : box.buttons()) texts << b->text();
  // The order of the buttons depends on the platform's style, so the texts are sorted before
  // comparing: "No" comes before "Yes".
  texts.sort();
  return texts;
}

TEST(QtDialogs, ConfirmationBoxReadsConfirmYesNo) {
  gui::QtDialogs dialogs;
  for (const bool yes : {true, false}) {
    // Queued first, because Confirm blocks until a button is pressed; the click at the end of the
    // lambda is what lets it return.
    WithModalBox([yes](QMessageBox& box) {
      EXPECT_EQ(box.windowTitle(), QStringLiteral("Confirm"));
      EXPECT_EQ(box.text(), QStringLiteral("The update is not finished!\nDo you really close the program ?"));
      EXPECT_EQ(ButtonTexts(box), (QStringList{"No", "Yes"}));
      for (QAbstractButton* b : box.buttons())
        if (b->text() == QLatin1String(yes ? "Yes" : "No")) b->click();
    });
    EXPECT_EQ(dialogs.Confirm(nullptr, QString::fromLatin1(cCloseQuestion)), yes);
  }
}

// Every question's "Yes" gives something up (the run half-way, the measurements): a stray Enter
// or Escape answers "No".
TEST(QtDialogs, EnterAndEscapeAnswerNoToEveryQuestion) {
  // UpdateQuestion returns an optional that is dereferenced here, so both calls must yield a
  // question.
  const std::vector<std::string> questions = {cCloseQuestion, *UpdateQuestion(true, 0), *UpdateQuestion(false, 0)};
  gui::QtDialogs dialogs;
  for (const auto& question : questions) {
    // Return is the main key and Enter the one on the keypad. Three questions with three keys each
    // open nine boxes.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      WithModalBox([key](QMessageBox& box) {
        ASSERT_NE(box.defaultButton(), nullptr);
        EXPECT_EQ(box.defaultButton()->text(), QStringLiteral("No"));
        ASSERT_NE(box.escapeButton(), nullptr);
        EXPECT_EQ(box.escapeButton()->text(), QStringLiteral("No"));
        EXPECT_EQ(box.focusWidget(), box.defaultButton());
        // The key goes to the box, not to a button, so it is the box's own default and escape
        // handling that turns it into "No".
        QTest::keyClick(&box, key);
      });
      EXPECT_FALSE(dialogs.Confirm(nullptr, QString::fromStdString(question))) << question << " key " << key;
    }
  }
}

TEST(QtDialogs, ResultBoxIsCentredAndCaptionedWithTheTitle) {
  gui::QtDialogs dialogs;
  // The title is deliberately not the application's caption, which shows that the box uses the
  // title it is given and that Qt adds nothing to it.
  WithModalBox([](QMessageBox& box) {
    EXPECT_EQ(box.windowTitle(), QStringLiteral("42%"));
    EXPECT_EQ(box.text(), QStringLiteral("Only read update info!"));
    EXPECT_EQ(ButtonTexts(box), QStringList{"OK"});
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((box.frameGeometry().center() - screenCentre).manhattanLength(), 2);
    box.buttons().first()->click();
  });
  dialogs.Information(QStringLiteral("42%"), QStringLiteral("Only read update info!"), QString());
}

} // namespace
} // namespace zol::test
