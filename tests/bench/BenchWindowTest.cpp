// The bench window on a real X server with real runs: simulated loggers are plugged into a bench
// folder (their links appear) and unplugged through the simulator's control FIFO; every run is the
// updater's command line as a child process. Three loggers one after another all end green; a
// logger without update ends red with its reason and can be retried; an unplug during a transfer
// ends only its row; Stop and closing with "Yes" cancel every run and leave no run and no port held.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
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
#include <vector>

#include "app/ScriptedDialogs.h"
#include "bench/BenchWindow.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench::BenchRow;
using bench::BenchWindow;
using bench::RowState;
using nlohmann::json;

const char* const cNoLoggerUpdate = "Aborted because no update is available for this logger!";
const QColor cGreen(0xc8, 0xef, 0xc8);
const QColor cRed(0xf6, 0xc6, 0xc6);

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
  BenchWindowX11() { fs::create_directories(bench_); }
  ~BenchWindowX11() override {
    window_.reset();
    loggers_.clear();
  }

  void Open(bool yes = true) {
    bench::BenchOptions options;
    options.patterns = {(bench_ / "logger*").string()};
    options.historyFile = history_;
    options.yes = yes;
    window_ = std::make_unique<BenchWindow>(options, ZOL_CLI_PATH, &dialogs_);
    // Every state text a row showed, in order (the table's cells change in place).
    QObject::connect(&window_->Table(), &QTableWidget::itemChanged, [this](QTableWidgetItem* item) {
      if (item->column() != 2) return;
      const QTableWidgetItem* port = window_->Table().item(item->row(), 0);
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

  std::optional<BenchRow> Row(const std::string& name) const {
    for (const auto& row : window_->GetBench().Rows())
      if (row.port == Port(name)) return row;
    return std::nullopt;
  }
  int TableRowOf(const std::string& name) const {
    for (int r = 0; r < window_->Table().rowCount(); ++r)
      if (window_->Table().item(r, 0) != nullptr && window_->Table().item(r, 0)->text().toStdString() == Port(name))
        return r;
    return -1;
  }
  // Waits, with the event loop running, until the logger's row is in this state and the table
  // shows it.
  bool WaitForState(const std::string& name, RowState state, std::chrono::milliseconds timeout = 240s) {
    return QTest::qWaitFor(
        [&] {
          const int r = TableRowOf(name);
          return Row(name) && Row(name)->state == state && r >= 0 && window_->Table().item(r, 2) != nullptr &&
                 window_->Table().item(r, 2)->text().startsWith(QString::fromStdString(bench::StateName(state)));
        },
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
  TScriptedDialogs dialogs_;
  std::map<std::string, std::unique_ptr<SimProcess>> loggers_;
  std::map<std::string, std::vector<std::string>> seen_;
  std::unique_ptr<BenchWindow> window_;
};

TEST_F(BenchWindowX11, ThreeLoggersPluggedInOneAfterAnotherAllEndGreen) {
  Open(false);
  dialogs_.SetNextAnswer(true); // the measurements question, once when watching starts
  QTest::mouseClick(&window_->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(window_->GetBench().Watching());
  ASSERT_EQ(dialogs_.BoxesOf(TShownBox::Kind::Confirm).size(), 1u);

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
    EXPECT_EQ(window_->Table().item(r, 2)->background().color(), cGreen) << name;
    EXPECT_FALSE(window_->Table().item(r, 2)->icon().isNull()) << name;
    EXPECT_EQ(window_->Table().item(r, 4)->text().toStdString(), "26135 ZOL610WxD 2.00") << name;
    EXPECT_EQ(window_->Table().cellWidget(r, 9), nullptr) << name << ": Retry offered for a done row";
  }
  EXPECT_EQ(window_->CountsLabel().text().toStdString(), "Updated 3   Failed 0   Running 0");
  EXPECT_EQ(dialogs_.BoxesOf(TShownBox::Kind::Confirm).size(), 1u);
  Shot("bench-2-done.png");

  // Three results, copied as text; three history lines.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->ResultsTable().rowCount() == 3; }, 5000));
  QTest::mouseClick(&window_->CopyButton(), Qt::LeftButton);
  const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(copied.size(), 4) << QApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copied[0].toStdString(), "Time\tPort\tSerial\tLogger\tBefore\tAfter\tResult");
  EXPECT_TRUE(copied[1].endsWith(QStringLiteral("\t26135 ZOL610WxD 2.00\t1.03\t1.04\tupdated 1.03 -> 1.04")))
      << copied[1].toStdString();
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
  EXPECT_EQ(window_->Table().item(r, 2)->background().color(), cRed);
  EXPECT_EQ(window_->Table().item(r, 2)->text().toStdString(), std::string("Failed: ") + cNoLoggerUpdate);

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
  EXPECT_EQ(window_->Table().item(r, 2)->background().color(), cRed);
  EXPECT_EQ(loggers_["logger2"]->Report().value("programmed", true), false);
  // Retry only for the failed row that is there (not the unplugged one, not the done one).
  EXPECT_EQ(window_->Table().cellWidget(r, 9), nullptr);
  EXPECT_EQ(window_->Table().cellWidget(TableRowOf("logger3"), 9), nullptr);
  Shot("bench-3-failed.png");

  // Retry runs the failed logger again at once (and it fails again for the same reason).
  r = TableRowOf("logger1");
  auto* retry = qobject_cast<QPushButton*>(window_->Table().cellWidget(r, 9));
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(retry->isVisible());
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->GetBench().Results().size() == 4; }, 120000)) << Describe();
  EXPECT_EQ(Row("logger1")->state, RowState::Failed);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window_->CountsLabel().text().toStdString() == "Updated 1   Failed 3   Running 0"; }, 5000))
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
  ASSERT_TRUE(WaitForState("logger1", RowState::Updating)) << Describe();
  ASSERT_TRUE(WaitForState("logger2", RowState::Updating)) << Describe();
  QTest::mouseClick(&window_->StartButton(), Qt::LeftButton); // Stop watching
  EXPECT_FALSE(window_->GetBench().Watching());
  ASSERT_TRUE(WaitForNoRun()) << Describe();
  for (const char* name : {"logger1", "logger2"}) {
    EXPECT_EQ(Row(name)->state, RowState::Cancelled) << name;
    EXPECT_EQ(loggers_[name]->Report().value("programmed", true), false) << name;
    // No one but the simulator has the logger's line open.
    const std::set<pid_t> holders = Holders(fs::canonical(Port(name)));
    EXPECT_TRUE(holders.empty() || holders == std::set<pid_t>{loggers_[name]->Pid()}) << name;
  }
  EXPECT_TRUE(QTest::qWaitFor([] { return RunChildren().empty(); }, 10000));
  const auto history = History();
  ASSERT_EQ(history.size(), 2u);
  for (const auto& h : history) EXPECT_EQ(h["result_code"], 20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->StartButton().isEnabled(); }, 5000));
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
  const auto boxes = dialogs_.BoxesOf(TShownBox::Kind::Confirm);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text.toStdString(), BenchWindow::cCloseQuestion);
  EXPECT_TRUE(QTest::qWaitFor([] { return RunChildren().empty(); }, 10000));
  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["result_code"], 20);
  EXPECT_EQ(loggers_["logger1"]->Report().value("programmed", true), false);
}

} // namespace
} // namespace zol::test
