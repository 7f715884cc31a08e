// The bench window on a real X server with real runs: simulated loggers are plugged into a bench
// folder (their links appear) and unplugged through the simulator's control FIFO; every run is the
// updater's command line as a child process. Three loggers one after another all end green; a
// logger without update ends red with its reason and can be retried; an unplug during a transfer
// ends only its row; Stop and closing with "Yes" cancel every run and leave no run and no port held,
// and Stop's question answered with Enter keeps them going. The X server's screen is that of a small
// bench PC (1024 x 768) with a window manager: the window fits it, header and state in view.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QDate>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/ScriptedDialogs.h"
#include "bench/BenchDesktop.h"
#include "bench/BenchWindow.h"
#include "bench/RowTexts.h"
#include "e2e/ChildProcess.h"
#include "platform/TextEscape.h"
#include "support/FindProgram.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {

BenchDesktop& Desktop(); // the tests' X server and window manager (BenchX11Main.cpp)

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench::BenchTable;
using bench::BenchWindow;
using nlohmann::json;
using runs::PortRow;
using runs::RowState;

const char* const cNoLoggerUpdate = "Aborted because no update is available for this logger!";
const QColor cGreen(0xc8, 0xef, 0xc8);
const QColor cRed(0xf6, 0xc6, 0xc6);
constexpr int cPortColumn = BenchWindow::cPort;
constexpr int cStateColumn = BenchWindow::cState;
constexpr int cRetryColumn = BenchWindow::cAction;

// The processes whose parent is this one and whose program is the command line.
std::vector<pid_t> RunChildren() {
  std::vector<pid_t> runs;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid = 0; in >> pid;) {
      std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
      std::string argv0;
      std::getline(cmd, argv0, '\0');
      if (argv0 == ZOL_CLI_PATH) runs.push_back(pid);
    }
  }
  return runs;
}

// The processes that have this file open.
std::set<pid_t> Holders(const fs::path& file) {
  std::set<pid_t> holders;
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string name = proc.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", ec))
      if (fs::read_symlink(fd.path(), ec) == file) holders.insert(static_cast<pid_t>(std::stoi(name)));
  }
  return holders;
}

class BenchWindowX11 : public ::testing::Test {
protected:
  BenchWindowX11() {
    fs::create_directories(bench_);
    // Nothing remembered from another test.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quendaro"), QStringLiteral("zol-ke-bench"))
        .clear();
  }
  ~BenchWindowX11() override {
    window_.reset();
    loggers_.clear();
  }

  // realBoxes: the bench's own question boxes, answered on the keyboard, instead of the scripted ones.
  // given: the options as the test gives them (none: the bench folder or pattern, the test's history
  // file and traces).
  void Open(bool yes = true, bool realBoxes = false, bool reprogram = false, std::string pattern = {},
            std::optional<bench::BenchOptions> given = std::nullopt) {
    bench::BenchOptions options;
    options.patterns = {pattern.empty() ? (bench_ / "logger*").string() : pattern};
    options.historyFile = history_;
    options.tracesDir = (folder_.Path() / "traces").string();
    options.yes = yes;
    options.reprogram = reprogram;
    if (given) options = *given;
    window_ = std::make_unique<BenchWindow>(options, ZOL_CLI_PATH, realBoxes ? nullptr : &dialogs_);
    // Every state text a row showed, in order (the table's cells change in place).
    QObject::connect(&window_->Table(), &QTableWidget::itemChanged, [this](QTableWidgetItem* item) {
      if (item->column() != cStateColumn) return;
      const QTableWidgetItem* port = window_->Table().item(item->row(), cPortColumn);
      if (port != nullptr) seen_[port->text().toStdString()].push_back(item->text().toStdString());
    });
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // A logger plugged into the bench as bench/<name>, with a control FIFO to unplug and plug it.
  SimProcess& Logger(const std::string& name, std::vector<std::string> args) {
    args.insert(args.end(), {"--link", Port(name), "--control", Control(name)});
    return *loggers_.emplace(name, std::make_unique<SimProcess>(std::move(args))).first->second;
  }
  std::string Port(const std::string& name) const { return (bench_ / name).string(); }
  std::string Control(const std::string& name) const { return (folder_.Path() / (name + ".control")).string(); }
  void Send(const std::string& name, const std::string& command) { SendControl(Control(name), command); }

  std::optional<PortRow> Row(const std::string& name) const {
    for (const auto& row : window_->GetBench().Rows())
      if (row.port == Port(name)) return row;
    return std::nullopt;
  }
  // The table row of the logger, by its port as the cell shows it (escaped).
  int TableRowOf(const std::string& name) const {
    for (int r = 0; r < window_->Table().rowCount(); ++r)
      if (window_->Table().item(r, cPortColumn) != nullptr &&
          window_->Table().item(r, cPortColumn)->text().toStdString() == platform::EscapeControls(Port(name)))
        return r;
    return -1;
  }
  // Waits, with the event loop running, until the logger's row is in this state and the table
  // shows it.
  bool WaitForState(const std::string& name, RowState state, std::chrono::milliseconds timeout = 240s) {
    return QTest::qWaitFor(
        [&] {
          const int r = TableRowOf(name);
          return Row(name) && Row(name)->state == state && r >= 0 &&
                 window_->Table().item(r, cStateColumn) != nullptr &&
                 window_->Table()
                     .item(r, cStateColumn)
                     ->text()
                     .startsWith(QString::fromStdString(bench::StateName(state)));
        },
        static_cast<int>(timeout.count()));
  }
  // Waits until the logger's image is on the line (the transfer began: its unit may be left
  // half-programmed from here on).
  bool WaitForTransfer(const std::string& name, std::chrono::milliseconds timeout = 120s) {
    return QTest::qWaitFor([&] { return Row(name) && Row(name)->stage == runs::RunStage::Transfer; },
                           static_cast<int>(timeout.count()));
  }
  bool WaitForNoRun(std::chrono::milliseconds timeout = 120s) {
    return QTest::qWaitFor([&] { return window_->GetBench().Running() == 0; }, static_cast<int>(timeout.count()));
  }

  std::vector<json> History() const {
    std::vector<json> records;
    std::ifstream in(history_);
    for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
    return records;
  }

  // With ZOL_BENCH_SCREENSHOTS=<folder> the window is saved there as a PNG picture.
  void Shot(const std::string& name) const {
    const char* dir = std::getenv("ZOL_BENCH_SCREENSHOTS");
    if (dir == nullptr || *dir == '\0') return;
    QTest::qWait(200); // the last changes drawn
    fs::create_directories(dir);
    EXPECT_TRUE(window_->grab().save(QString::fromStdString((fs::path(dir) / name).string())));
  }

  std::string Describe() const {
    std::string text;
    for (const auto& [port, states] : seen_) {
      text += port + ":";
      for (const auto& s : states) text += " [" + s + "]";
      text += "\n";
    }
    return text;
  }

  TestFolder folder_{"zol-bench"};
  fs::path bench_ = folder_.Path() / "bench";
  std::string history_ = (folder_.Path() / "history.jsonl").string();
  ScriptedDialogs dialogs_;
  std::map<std::string, std::unique_ptr<SimProcess>> loggers_;
  std::map<std::string, std::vector<std::string>> seen_;
  std::unique_ptr<BenchWindow> window_;
};

TEST_F(BenchWindowX11, ThreeLoggersPluggedInOneAfterAnotherAllEndGreen) {
  Open(false);
  QTest::mouseClick(&window_->CopyButton(), Qt::LeftButton);
  EXPECT_EQ(window_->Notice().text().toStdString(), "No results to copy yet.");
  dialogs_.SetNextAnswer(true); // the measurements question, once when watching starts
  QTest::mouseClick(&window_->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(window_->GetBench().Watching());
  ASSERT_EQ(dialogs_.BoxesOf(ShownBox::Kind::Confirm).size(), 1u);

  Logger("logger1", {"--unit", "wlan", "--no-pace"});
  ASSERT_TRUE(WaitForState("logger1", RowState::Done)) << Describe();
  Logger("logger2", {"--unit", "ble", "--no-pace"});
  ASSERT_TRUE(WaitForState("logger2", RowState::Done)) << Describe();
  Logger("logger3", {"--unit", "wlan", "--no-pace"});
  ASSERT_TRUE(WaitForState("logger3", RowState::Done)) << Describe();

  // The third one's row went through the states with the bar moving on the way (each event is
  // shown as it comes).
  std::set<std::string> updating;
  for (const auto& s : seen_[Port("logger3")])
    if (s.rfind("Updating ", 0) == 0 && s != "Updating 0 %" && s != "Updating 100 %") updating.insert(s);
  EXPECT_GE(updating.size(), 3u) << Describe();
  EXPECT_EQ(seen_[Port("logger3")].back(), "Done: 1.03 -> 1.04") << Describe();
  EXPECT_EQ(Row("logger2")->after, "2.05");

  // All green, each with its icon; the counts; nothing asked again.
  for (const char* name : {"logger1", "logger2", "logger3"}) {
    const int r = TableRowOf(name);
    ASSERT_GE(r, 0) << name;
    EXPECT_EQ(window_->Table().item(r, cStateColumn)->background().color(), cGreen) << name;
    EXPECT_FALSE(window_->Table().item(r, cStateColumn)->icon().isNull()) << name;
    EXPECT_EQ(window_->Table().item(r, BenchWindow::cLogger)->text().toStdString(), "26135 ZOL610WxD 2.00") << name;
    EXPECT_EQ(window_->Table().cellWidget(r, cRetryColumn), nullptr) << name << ": Retry offered for a done row";
  }
  EXPECT_EQ(window_->CountsLabel().text().toStdString(), "Updated 3   Failed 0   Running 0");
  EXPECT_EQ(dialogs_.BoxesOf(ShownBox::Kind::Confirm).size(), 1u);
  Shot("bench-2-done.png");

  // Three results, copied as text; three history lines.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->ResultsTable().rowCount() == 3; }, 5000));
  QTest::mouseClick(&window_->CopyButton(), Qt::LeftButton);
  const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(copied.size(), 4) << QApplication::clipboard()->text().toStdString();
  EXPECT_EQ(window_->Notice().text().toStdString(), "3 results copied to the clipboard.");
  EXPECT_EQ(copied[0].toStdString(),
            "Date\tTime\tPort\tSerial\tLogger\tUnit\tBefore\tAfter\tResult\tDuration (s)\tAdvice\tTrace");
  // The day, the unit and how long it took, for the service records.
  const QStringList fields = copied[1].split(QLatin1Char('\t'));
  ASSERT_EQ(fields.size(), 12) << copied[1].toStdString();
  EXPECT_EQ(fields[0], QDate::currentDate().toString(Qt::ISODate));
  EXPECT_TRUE(copied[1].contains(
      QStringLiteral("\t26135 ZOL610WxD 2.00\t26153 WLAN ZOL610W2D\t1.03\t1.04\tupdated 1.03 -> 1.04\t")))
      << copied[1].toStdString();
  EXPECT_GT(fields[9].toDouble(), 0.5) << fields[9].toStdString();
  EXPECT_EQ(fields[11], QString()); // a successful run keeps no trace
  // The advice: its own column in the list (as copied), and beside the result in the tool tips.
  const QTableWidgetItem* advice = window_->ResultsTable().item(0, BenchWindow::cResultAdvice);
  ASSERT_NE(advice, nullptr);
  EXPECT_FALSE(advice->text().isEmpty());
  EXPECT_EQ(fields[10], advice->text());
  EXPECT_TRUE(window_->ResultsTable().item(0, BenchWindow::cResultText)->toolTip().contains(advice->text()));
  EXPECT_TRUE(window_->Table()
                  .item(TableRowOf("logger1"), cStateColumn)
                  ->toolTip()
                  .contains(QString::fromStdString(Row("logger1")->advice)));
  const auto history = History();
  ASSERT_EQ(history.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(history[i]["run"], i + 1);
    EXPECT_EQ(history[i]["result_code"], 0);
    EXPECT_EQ(history[i]["port"], Port("logger" + std::to_string(i + 1)));
  }
  for (const auto& [name, logger] : loggers_) EXPECT_EQ(logger->Report().value("programmed", false), true) << name;
}

TEST_F(BenchWindowX11, ALoggerWithoutUpdateEndsRedAndAnUnplugEndsOnlyItsRow) {
  Open();
  window_->StartWatching();
  Logger("logger1", {"--no-pace", "--logger-class", "26136"});
  ASSERT_TRUE(WaitForState("logger1", RowState::Failed)) << Describe();
  EXPECT_EQ(Row("logger1")->text, cNoLoggerUpdate);
  int r = TableRowOf("logger1");
  ASSERT_GE(r, 0);
  EXPECT_EQ(window_->Table().item(r, cStateColumn)->background().color(), cRed);
  // The first sentence of what happened in the row; all of it, the run's own text and the trace
  // kept in the details under the table, which show the failed row while none is selected.
  const std::string advice = Row("logger1")->advice;
  EXPECT_FALSE(advice.empty());
  EXPECT_EQ(window_->Table().item(r, cStateColumn)->text().toStdString(), "Failed: " + bench::FirstSentence(advice));
  const std::string details = window_->Details().toPlainText().toStdString();
  EXPECT_NE(details.find(advice), std::string::npos) << details;
  EXPECT_NE(details.find(std::string("The run's text: ") + cNoLoggerUpdate), std::string::npos) << details;
  ASSERT_FALSE(Row("logger1")->trace.empty());
  EXPECT_NE(details.find("Trace: " + Row("logger1")->trace), std::string::npos) << details;
  // Its folder opens from there; the tool tip says the sentence once.
  QString opened;
  window_->SetFolderOpener([&](const QString& folder) { opened = folder; });
  ASSERT_TRUE(window_->TraceFolderButton().isEnabled());
  QTest::mouseClick(&window_->TraceFolderButton(), Qt::LeftButton);
  EXPECT_EQ(fs::path(opened.toStdString()), fs::path(Row("logger1")->trace).parent_path());
  EXPECT_EQ(window_->Table().item(r, cStateColumn)->toolTip().count(QString::fromStdString(advice)), 1);

  // One logger is unplugged during its transfer while another is updated beside it.
  Logger("logger2", {"--unit", "wlan"});
  ASSERT_TRUE(WaitForState("logger2", RowState::Updating)) << Describe();
  Logger("logger3", {"--unit", "wlan", "--no-pace"});
  if (std::getenv("ZOL_BENCH_SCREENSHOTS") != nullptr) {
    ASSERT_TRUE(WaitForState("logger3", RowState::Updating)) << Describe();
    Shot("bench-1-running.png");
  }
  Send("logger2", "unplug");
  ASSERT_TRUE(WaitForState("logger2", RowState::Unplugged)) << Describe();
  ASSERT_TRUE(WaitForState("logger3", RowState::Done)) << Describe();
  r = TableRowOf("logger2");
  ASSERT_GE(r, 0);
  EXPECT_EQ(window_->Table().item(r, cStateColumn)->background().color(), cRed);
  EXPECT_EQ(loggers_["logger2"]->Report().value("programmed", true), false);
  // Retry only for the failed row that is there (not the unplugged one, not the done one).
  EXPECT_EQ(window_->Table().cellWidget(r, cRetryColumn), nullptr);
  EXPECT_EQ(window_->Table().cellWidget(TableRowOf("logger3"), cRetryColumn), nullptr);
  Shot("bench-3-failed.png");

  // A finished logger unplugged: its row stays in its place, marked, until it is cleared.
  Send("logger3", "unplug");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Row("logger3") && !Row("logger3")->present; }, 30000)) << Describe();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window_->Table().item(TableRowOf("logger3"), cStateColumn)->text().endsWith("(logger unplugged)"); },
      5000));
  EXPECT_EQ(TableRowOf("logger3"), 2);
  ASSERT_TRUE(window_->ClearButton().isEnabled());
  QTest::mouseClick(&window_->ClearButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return TableRowOf("logger3") < 0; }, 5000));
  EXPECT_FALSE(Row("logger2")); // the unplugged run's row went with it

  // Retry runs the failed logger again at once (and it fails again for the same reason).
  r = TableRowOf("logger1");
  auto* retry = qobject_cast<QPushButton*>(window_->Table().cellWidget(r, cRetryColumn));
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(retry->isVisible());
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->GetBench().Results().size() == 4; }, 120000)) << Describe();
  EXPECT_EQ(Row("logger1")->state, RowState::Failed);
  // Counted once, by its last run: one logger updated, two failed (the retried one and the one
  // unplugged during its run).
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window_->CountsLabel().text().toStdString() == "Updated 1   Failed 2   Running 0"; }, 5000))
      << window_->CountsLabel().text().toStdString();
  const auto history = History();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history.back()["port"], Port("logger1"));
  EXPECT_EQ(history.back()["result_code"], 40);
}

TEST_F(BenchWindowX11, StopDuringRunsCancelsThemAndLeavesNoRunAndNoPortHeld) {
  Open();
  window_->StartWatching();
  Logger("logger1", {"--unit", "wlan"});
  Logger("logger2", {"--unit", "wlan"});
  Logger("logger3", {"--unit", "wlan"});
  ASSERT_TRUE(WaitForState("logger1", RowState::Updating)) << Describe();
  ASSERT_TRUE(WaitForState("logger2", RowState::Updating)) << Describe();
  ASSERT_TRUE(WaitForState("logger3", RowState::Updating)) << Describe();
  for (const char* name : {"logger1", "logger2", "logger3"}) ASSERT_TRUE(WaitForTransfer(name)) << Describe();

  // One row is cancelled with its own Cancel (its transfer began: it asks); the others go on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Table().ActionButton(TableRowOf("logger3")) != nullptr; }, 5000));
  QPushButton* cancel = window_->Table().ActionButton(TableRowOf("logger3"));
  EXPECT_EQ(cancel->text().toStdString(), "Cancel");
  dialogs_.SetNextAnswer(true);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_EQ(dialogs_.BoxesOf(ShownBox::Kind::Confirm).size(), 1u);
  EXPECT_EQ(dialogs_.BoxesOf(ShownBox::Kind::Confirm)[0].text.toStdString(),
            "Cancel the update on " + Port("logger3") + "? Its unit may be left half-programmed.");
  ASSERT_TRUE(WaitForState("logger3", RowState::Cancelled)) << Describe();
  EXPECT_EQ(Row("logger1")->state, RowState::Updating);
  EXPECT_EQ(window_->GetBench().Running(), 2u);
  EXPECT_EQ(loggers_["logger3"]->Report().value("programmed", true), false);

  dialogs_.SetNextAnswer(true);
  QTest::mouseClick(&window_->StartButton(), Qt::LeftButton); // Stop watching
  const auto boxes = dialogs_.BoxesOf(ShownBox::Kind::Confirm);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text.toStdString(), "2 updates are running. Stop them? Their units may be left half-programmed.");
  EXPECT_FALSE(window_->GetBench().Watching());
  ASSERT_TRUE(WaitForNoRun()) << Describe();
  // The status line says what is true now: nothing is being cancelled any more.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window_->Notice().text().toStdString() == "Stopped watching; every run has ended."; }, 5000))
      << window_->Notice().text().toStdString();
  for (const char* name : {"logger1", "logger2", "logger3"}) {
    EXPECT_EQ(Row(name)->state, RowState::Cancelled) << name;
    EXPECT_EQ(loggers_[name]->Report().value("programmed", true), false) << name;
    // No one but the simulator has the logger's line open.
    const std::set<pid_t> holders = Holders(fs::canonical(Port(name)));
    EXPECT_TRUE(holders.empty() || holders == std::set<pid_t>{loggers_[name]->Pid()}) << name;
  }
  EXPECT_TRUE(QTest::qWaitFor([] { return RunChildren().empty(); }, 10000));
  const auto history = History();
  ASSERT_EQ(history.size(), 3u);
  for (const auto& h : history) EXPECT_EQ(h["result_code"], 20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->StartButton().isEnabled(); }, 5000));
  // Not watching, nothing to retry: the action column takes no room (no empty cells).
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Table().isColumnHidden(cRetryColumn); }, 5000));
}

TEST_F(BenchWindowX11, StopDuringARunAsksAndEnterKeepsTheRunGoing) {
  const std::string xdotool = FindProgram("xdotool");
  ASSERT_FALSE(xdotool.empty()) << "xdotool is not installed";
  Open(true, true); // the bench's real boxes
  window_->StartWatching();
  Logger("logger1", {"--unit", "wlan"});
  ASSERT_TRUE(WaitForState("logger1", RowState::Updating)) << Describe();
  ASSERT_TRUE(WaitForTransfer("logger1")) << Describe();

  // While the box is up: once the window manager has given it the keyboard, Enter is pressed on
  // the X server, as a technician would.
  QString asked;
  std::string pressed;
  std::function<void()> answer = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !Desktop().SameTopLevel(Desktop().FocusWindow(), box->winId())) {
      QTimer::singleShot(50, window_.get(), answer);
      return;
    }
    asked = box->text();
    ChildProcess key({xdotool, "key", "Return"});
    const auto status = key.Wait(30s);
    pressed = status && *status == 0 ? "ok" : key.Dump();
  };
  QTimer::singleShot(50, window_.get(), answer);
  QTest::mouseClick(&window_->StartButton(), Qt::LeftButton); // Stop watching: returns when answered
  ASSERT_EQ(pressed, "ok");
  EXPECT_EQ(asked.toStdString(), "1 update is running. Stop it? Its unit may be left half-programmed.");
  EXPECT_TRUE(window_->GetBench().Watching());
  EXPECT_EQ(window_->GetBench().Running(), 1u);
  // The run goes on to its end.
  const int percent = Row("logger1")->percent;
  EXPECT_TRUE(QTest::qWaitFor([&] { return Row("logger1") && Row("logger1")->percent > percent; }, 60000))
      << Describe();
  EXPECT_TRUE(History().empty());
}

TEST_F(BenchWindowX11, OnASmallScreenTwelveFailedRowsFitAndTheDetailsHoldTheWholeSentence) {
  Open();
  const XRect screen = Desktop().Screen();
  ASSERT_EQ(screen.width, 1024);
  // The frame as the X server has it (the window manager's, title bar included) inside the screen.
  std::optional<XRect> frame;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        frame = Desktop().FrameOf(window_->winId());
        return frame && frame->width > window_->width() && frame->Inside(screen);
      },
      5000))
      << (frame ? std::to_string(frame->x) + "," + std::to_string(frame->y) + " " + std::to_string(frame->width) + "x" +
                      std::to_string(frame->height)
                : "no frame");
  const auto onScreen = [&](const QWidget& w) {
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    return XRect{at.x(), at.y(), w.width(), w.height()}.Inside(screen);
  };
  // Every header control shown whole inside the screen.
  for (QWidget* w : window_->HeaderWidgets()) {
    const std::string name = w->objectName().toStdString();
    EXPECT_TRUE(w->isVisible()) << name;
    EXPECT_TRUE(onScreen(*w)) << name;
    EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
  }

  // Twelve ports whose runs fail at once (each is a link to a device that is no serial line),
  // plugged in out of order: logger10 comes after logger2.
  window_->StartWatching();
  EXPECT_TRUE(window_->Summary().isVisible()); // the fields give their room to the table
  EXPECT_FALSE(window_->PortsField().isVisible());
  for (const int n : {10, 2, 1, 3, 4, 5, 6, 7, 8, 9, 11, 12})
    fs::create_symlink("/dev/null", bench_ / ("logger" + std::to_string(n)));
  for (int n = 1; n <= 12; ++n) ASSERT_TRUE(WaitForState("logger" + std::to_string(n), RowState::Failed)) << Describe();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->GetBench().Results().size() == 12; }, 30000));
  QTest::qWait(300); // drawn
  const BenchTable& table = window_->Table();
  EXPECT_EQ(table.item(1, cPortColumn)->text().toStdString(), Port("logger2"));
  EXPECT_EQ(table.item(9, cPortColumn)->text().toStdString(), Port("logger10"));

  // All twelve rows in view; nothing needs scrolling sideways; the empty USB serial column and the
  // columns of what these runs never read take no room.
  EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(table.rowViewportPosition(11) + table.rowHeight(11), table.viewport()->height());
  EXPECT_TRUE(table.isColumnHidden(BenchWindow::cSerial));
  EXPECT_TRUE(table.isColumnHidden(BenchWindow::cLogger));
  for (int c = 0; c < BenchTable::cColumns; ++c) {
    if (table.isColumnHidden(c)) continue;
    EXPECT_LE(table.columnViewportPosition(c) + table.columnWidth(c), table.viewport()->width()) << c;
  }
  auto* retry = table.ActionButton(11);
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text().toStdString(), "Retry");
  EXPECT_TRUE(retry->isVisible());
  EXPECT_TRUE(onScreen(*retry));
  EXPECT_TRUE(onScreen(*table.viewport()));
  EXPECT_TRUE(onScreen(window_->CountsLabel()));
  EXPECT_EQ(window_->CountsLabel().text().toStdString(), "Updated 0   Failed 12   Running 0");
  // The long port paths are cut in the middle and whole in the tool tip.
  EXPECT_EQ(table.item(9, cPortColumn)->toolTip().toStdString(), Port("logger10"));

  // A row selected: the details under the table show its whole sentence, wrapped, without
  // scrolling either way.
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                    QPoint(table.columnViewportPosition(cPortColumn) + 5, table.rowViewportPosition(4) + 5));
  const PortRow row = *Row("logger5");
  ASSERT_EQ(window_->Table().SelectedPort(), row.port);
  const QPlainTextEdit& details = window_->Details();
  ASSERT_TRUE(QTest::qWaitFor([&] { return details.toPlainText().toStdString() == bench::DetailsText(row); }, 5000))
      << details.toPlainText().toStdString();
  EXPECT_FALSE(row.advice.empty());
  EXPECT_NE(details.toPlainText().toStdString().find(row.advice), std::string::npos);
  EXPECT_TRUE(details.isVisible());
  EXPECT_TRUE(onScreen(*details.viewport()));
  EXPECT_EQ(details.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(details.verticalScrollBar()->maximum(), 0) << details.toPlainText().toStdString();
  Shot("bench-4-twelve.png");

  // The day's results saved as CSV, to a path with letters beyond ASCII.
  const fs::path csv = folder_.Path() / "Ergebnisse Jürgen 日本.csv";
  ASSERT_TRUE(window_->SaveResults(QString::fromStdString(csv.string())));
  std::ifstream in(csv, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, window_->GetBench().ResultsCsv());
  EXPECT_EQ(text.rfind("Date,Time,Port,Serial,Logger,Unit,Before,After,Result,Duration (s),Advice,Trace\r\n", 0), 0u);
  std::size_t records = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++records;
  EXPECT_EQ(records, 13u);
  EXPECT_NE(text.find("\r\n" + QDate::currentDate().toString(Qt::ISODate).toStdString() + ","), std::string::npos);
  EXPECT_NE(window_->Notice().text().toStdString().find("12 results saved to"), std::string::npos);
}

TEST_F(BenchWindowX11, ASilentLoggerEndsAfterItsRepeatsAndTheFieldsAreRemembered) {
  Open();
  const std::string pattern = (bench_ / "logger*").string() + "; " + (bench_ / "other?").string();
  window_->PortsField().setText(QString::fromStdString(pattern));
  window_->RepeatsField().setValue(1);
  window_->ReprogramBox().setChecked(true);
  window_->StartWatching();
  ASSERT_TRUE(window_->GetBench().Watching());
  // A logger that never answers: asked again once, then its run ends as failed with what to check.
  Logger("logger1", {"--silent"});
  ASSERT_TRUE(WaitForState("logger1", RowState::Failed, 120s)) << Describe();
  EXPECT_EQ(Row("logger1")->resultCode, 30);
  EXPECT_EQ(Row("logger1")->attempt, 2);
  EXPECT_NE(Row("logger1")->advice.find("check the cable"), std::string::npos) << Row("logger1")->advice;
  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["result_code"], 30);
  window_->StopWatching();

  // The next start of the bench offers what this watch ran with.
  window_.reset();
  bench::BenchOptions plain;
  plain.yes = true;
  Open(true, false, false, {}, plain);
  EXPECT_EQ(window_->PortsField().text().toStdString(), pattern);
  EXPECT_EQ(window_->HistoryField().text().toStdString(), history_);
  EXPECT_EQ(window_->RepeatsField().value(), 1);
  EXPECT_TRUE(window_->ReprogramBox().isChecked());
  EXPECT_FALSE(window_->ClearsMeasurementsBox().isChecked());
  // What the command line gives wins over it.
  window_.reset();
  bench::BenchOptions given;
  given.patterns = {"/dev/ttyUSB*"};
  given.maxRepeats = 5;
  Open(true, false, false, {}, given);
  EXPECT_EQ(window_->PortsField().text().toStdString(), "/dev/ttyUSB*");
  EXPECT_EQ(window_->RepeatsField().value(), 5);
  EXPECT_EQ(window_->HistoryField().text().toStdString(), history_);
}

TEST_F(BenchWindowX11, AUnitAlreadyUpToDateIsLeftAloneUnlessTheBoxSaysToProgramIt) {
  Open();
  ASSERT_FALSE(window_->ReprogramBox().isChecked());
  window_->StartWatching();
  EXPECT_FALSE(window_->ReprogramBox().isEnabled());                         // not while watching
  Logger("logger1", {"--unit", "wlan", "--no-pace", "--fw-version", "260"}); // 1.04, the newest
  ASSERT_TRUE(WaitForState("logger1", RowState::UpToDate)) << Describe();
  const int r = TableRowOf("logger1");
  const QTableWidgetItem* state = window_->Table().item(r, cStateColumn);
  EXPECT_EQ(state->text().toStdString(), "Already up to date: 1.04");
  EXPECT_EQ(window_->Table().ActionButton(r), nullptr); // nothing to retry
  EXPECT_NE(state->background().color(), cGreen);       // done, but not as an update is
  EXPECT_TRUE(state->background().color().isValid());
  EXPECT_FALSE(state->icon().isNull());
  EXPECT_EQ(loggers_["logger1"]->Report().value("programmed", true), false);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window_->CountsLabel().text().toStdString() == "Updated 0   Up to date 1   Failed 0   Running 0"; },
      5000))
      << window_->CountsLabel().text().toStdString();

  // --reprogram checks the box; such a unit is then programmed.
  const auto parsed = bench::ParseBenchOptions({"zol-ke-bench", "--reprogram"});
  ASSERT_TRUE(std::holds_alternative<bench::BenchOptions>(parsed));
  ASSERT_TRUE(std::get<bench::BenchOptions>(parsed).reprogram);
  window_.reset();
  loggers_.clear();
  Open(true, false, true);
  EXPECT_TRUE(window_->ReprogramBox().isChecked());
  window_->StartWatching();
  Logger("logger2", {"--unit", "wlan", "--no-pace", "--fw-version", "260"});
  ASSERT_TRUE(WaitForState("logger2", RowState::Done)) << Describe();
  EXPECT_EQ(loggers_["logger2"]->Report().value("programmed", false), true);
}

TEST_F(BenchWindowX11, ClosingDuringARunAsksAndYesCancelsItBeforeTheWindowCloses) {
  Open();
  window_->StartWatching();
  Logger("logger1", {"--unit", "wlan"});
  ASSERT_TRUE(WaitForState("logger1", RowState::Updating)) << Describe();

  dialogs_.SetNextAnswer(false);
  EXPECT_FALSE(window_->close());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->GetBench().Running(), 1u);

  QSignalSpy closed(window_.get(), &BenchWindow::Closed);
  dialogs_.SetNextAnswer(true);
  window_->close();
  ASSERT_TRUE(closed.wait(60000) || closed.count() == 1) << Describe();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->GetBench().Running(), 0u);
  const auto boxes = dialogs_.BoxesOf(ShownBox::Kind::Confirm);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text.toStdString(), BenchWindow::cCloseQuestion);
  EXPECT_TRUE(QTest::qWaitFor([] { return RunChildren().empty(); }, 10000));
  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["result_code"], 20);
  EXPECT_EQ(loggers_["logger1"]->Report().value("programmed", true), false);
}

// A pattern without a leading '/' is matched in the bench's working folder, and each run opens the
// absolute path of its match (not a name below /dev). A path with bytes that are no UTF-8 shows
// escaped in its row, and Retry runs that very path again.
TEST_F(BenchWindowX11, ARelativePatternsMatchesRunByTheirPathsShownEscapedAndRetried) {
  struct WorkingFolder {
    fs::path before = fs::current_path();
    ~WorkingFolder() { fs::current_path(before); }
  } const back;
  fs::current_path(folder_.Path());
  Open(true, false, false, "bench/logger*");
  window_->StartWatching();
  const std::string odd = "logger\x9b\xff";
  Logger(odd, {"--no-pace", "--logger-class", "26136"});
  ASSERT_TRUE(WaitForState(odd, RowState::Failed)) << Describe();
  EXPECT_EQ(Row(odd)->text, cNoLoggerUpdate);
  const std::string shown = (bench_ / "logger\\x9b\\xff").string();
  const int r = TableRowOf(odd);
  ASSERT_GE(r, 0);
  EXPECT_EQ(window_->Table().item(r, cPortColumn)->text().toStdString(), shown);
  EXPECT_EQ(window_->Table().item(r, cPortColumn)->toolTip().toStdString(), shown);

  auto* retry = qobject_cast<QPushButton*>(window_->Table().cellWidget(r, cRetryColumn));
  ASSERT_NE(retry, nullptr);
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->GetBench().Results().size() == 2; }, 120000)) << Describe();
  const auto history = History();
  ASSERT_EQ(history.size(), 2u);
  for (const auto& h : history) {
    EXPECT_EQ(h["port"], shown); // the history's escape of the same bytes
    EXPECT_EQ(h["result_code"], 40);
  }
}

} // namespace
} // namespace zol::test
