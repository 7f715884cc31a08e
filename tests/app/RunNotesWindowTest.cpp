// What the window tells beside its fixed texts, in whole runs against the simulator: the unit's
// restart counts down on the progress bar while bar, status and title stay as they are; every
// repeat shows its attempt and what to check; each ended run is appended to the history file, a
// run abandoned by closing too, and a history file that cannot be written is told once and changes
// no run.
#include <gtest/gtest.h>

#include <QStatusBar>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/ProgressNote.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "gui/UserDataFiles.h"
#include "runs/Advice.h"
#include "support/FastClock.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using runs::AdviceFor;
using runs::RunStage;

std::vector<nlohmann::json> HistoryLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

class RunNotes : public testing::Test {
protected:
  // A main window whose history goes into this test's folder.
  std::unique_ptr<AppWindows> Open(bool intern, IClock* clock, std::optional<std::string> history = {}) {
    auto deps = TestDeps(dialogs_, intern);
    deps.env.clock = clock;
    deps.historyFile = history ? *history : history_.string();
    return std::make_unique<AppWindows>(std::move(deps));
  }
  bool WaitForEnd(app::TfrmMain& m, std::chrono::milliseconds timeout) {
    const bool ended =
        WaitFor([&] { return !m.GetPresenter().IsRunning() && m.GetPresenter().LastOutcome().has_value(); }, timeout);
    WaitForWorkers();
    return ended;
  }
  std::optional<std::string> Note(app::TfrmMain& m) {
    const auto note = m.ProgressBarNote();
    return note ? std::optional(note->text) : std::nullopt;
  }

  TestFolder folder_{"zol-app-notes"};
  std::filesystem::path history_ = folder_.Path() / "history.jsonl";
  ScriptedDialogs dialogs_;
};

TEST_F(RunNotes, TheUnitsRestartCountsDownOnTheBarAndTheRunIsInTheHistory) {
  SimProcess sim({"--unit", "wlan", "--no-pace"});
  FastClock clock(0.2); // the restart's 25 s pass in 5 s; the bar counts the announced length
  auto w = Open(true, &clock);
  auto& m = w->Main();
  m.cbxPort().setEditText(QString::fromStdString(sim.Port()));
  m.btnProg().click();

  ASSERT_TRUE(WaitFor([&] { return Note(m).value_or("").starts_with("Unit restarting: "); }, 300s))
      << w->ReportTexts().join('\n').toStdString();
  // The bar's own text and tool tip say it; its position, the status and the title stay.
  EXPECT_EQ(m.ProgressBar1().format().toStdString(), *Note(m));
  EXPECT_TRUE(m.ProgressBar1().toolTip().contains(QStringLiteral("Keep the logger connected")));
  EXPECT_EQ(m.ProgressBar1().value(), 99);
  EXPECT_EQ(m.StatusText().toStdString(), UpdateEntryText(giFirmwareIndex));
  EXPECT_EQ(m.AppTitle(), "99%");

  ASSERT_TRUE(WaitForEnd(m, 120s));
  ASSERT_EQ(m.GetPresenter().LastOutcome()->code, cNT_DONE) << w->ReportTexts().join('\n').toStdString();
  EXPECT_EQ(Note(m), std::nullopt);
  EXPECT_EQ(m.ProgressBar1().text(), QStringLiteral("100%"));
  EXPECT_TRUE(m.ProgressBar1().toolTip().isEmpty());
  const auto boxes = dialogs_.BoxesOf(ShownBox::Kind::Information);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.toStdString(), SuccessText(giFirmwareIndex));
  EXPECT_EQ(boxes[0].informative.toStdString(), AdviceFor(0, RunStage::ReadBack));

  const auto lines = HistoryLines(history_);
  ASSERT_EQ(lines.size(), 1u);
  const nlohmann::json& line = lines[0];
  EXPECT_EQ(line["port"], sim.Port());
  EXPECT_EQ(line["result_code"], 0);
  EXPECT_EQ(line["result_text"], SuccessText(giFirmwareIndex));
  EXPECT_EQ(line["exit_status"], 0);
  EXPECT_EQ(line["advice"], AdviceFor(0, RunStage::ReadBack));
  EXPECT_EQ(line["logger_class"], 26135);
  EXPECT_EQ(line["firmware_version_before"], "1.03");
  EXPECT_EQ(line["entry"]["name"], "WLAN ZOL610W2D");
  EXPECT_EQ(line["version_read_back"], "1.04");
  EXPECT_EQ(line["run"], 1);
  EXPECT_EQ(line["usb"], nullptr); // a pseudo-terminal
  EXPECT_EQ(line["trace"], nullptr);
  EXPECT_FALSE(line["operator"].is_null());
  EXPECT_FALSE(line["updater_version"].is_null());
}

TEST_F(RunNotes, EveryRepeatShowsItsAttemptAndWhatToCheck) {
  SimProcess sim({"--silent", "--no-pace"});
  FastClock clock;
  auto w = Open(true, &clock);
  auto& m = w->Main();
  m.cbxPort().setEditText(QString::fromStdString(sim.Port()));
  m.btnProg().click();

  const QString repeat = QString::fromLatin1(cRepeatText);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(WaitFor([&] { return m.GetPresenter().Repeats() == attempt; }, 120s));
    EXPECT_EQ(Note(m), app::RepeatNote(attempt).text);
    EXPECT_EQ(m.ProgressBar1().toolTip().toStdString(), runs::RepeatHint(attempt));
    // The fixed texts stay as they are: the repeat's status and report line.
    EXPECT_EQ(m.StatusText(), repeat);
    EXPECT_EQ(w->ReportTexts().last(), repeat);
    // The next attempt starts with the note still up: the logger has not answered yet.
    ASSERT_TRUE(WaitFor([&] { return !m.GetPresenter().RepeatPending(); }, 30s));
    EXPECT_TRUE(m.StatusText().startsWith(QStringLiteral("Start at serial port")));
    EXPECT_EQ(Note(m), app::RepeatNote(attempt).text);
  }
  m.btnCancel().click();
  ASSERT_TRUE(WaitForEnd(m, 120s));
  EXPECT_EQ(Note(m), std::nullopt);
  const auto boxes = dialogs_.BoxesOf(ShownBox::Kind::Information);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Process cancelled!"));
  EXPECT_EQ(boxes[0].informative.toStdString(), AdviceFor(cEX_CANCEL, RunStage::BeforeUnit));
  // One run, one line, however many attempts it took.
  const auto lines = HistoryLines(history_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["result_code"], cEX_CANCEL);
}

TEST_F(RunNotes, AHistoryFileThatCannotBeWrittenIsToldOnceAndChangesNoRun) {
  FastClock clock;
  // A folder where the file should be: it cannot be opened for appending.
  auto w = Open(true, &clock, folder_.Path().string());
  auto& m = w->Main();
  const QString port = QString::fromStdString((folder_.Path() / "no-such-port").string());
  const QString error = QStringLiteral("Aborted because serial port \"%1\" is not ready!").arg(port);
  m.cbxPort().setEditText(port);
  for (int run = 1; run <= 2; ++run) {
    dialogs_.ClearBoxes();
    m.btnProg().click();
    ASSERT_TRUE(WaitForEnd(m, 60s));
    EXPECT_EQ(m.GetPresenter().LastOutcome()->value, cEX_PORT);
    const auto boxes = dialogs_.BoxesOf(ShownBox::Kind::Information);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, error);
    EXPECT_FALSE(boxes[0].informative.isEmpty());
    // The status text stays the run's; only the first failure passes over it.
    EXPECT_EQ(m.StatusText(), error);
    EXPECT_EQ(m.StatusBar1().toolTip(), error);
    const QString message = m.statusBar()->currentMessage();
    if (run == 1) {
      EXPECT_TRUE(message.startsWith(QStringLiteral("History not written: cannot open the history file")))
          << message.toStdString();
      EXPECT_EQ(m.statusBar()->toolTip(), message);
    } else {
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
      EXPECT_EQ(m.statusBar()->toolTip(), error);
    }
  }
}

TEST_F(RunNotes, ClosingDuringTheTransferRecordsTheRunAsEndedWithoutAResult) {
  SimProcess sim({"--unit", "wlan"}); // at the line's rate: the transfer takes its time
  FastClock clock;
  auto w = Open(true, &clock);
  auto& m = w->Main();
  m.cbxPort().setEditText(QString::fromStdString(sim.Port()));
  m.btnProg().click();
  ASSERT_TRUE(WaitFor([&] { return m.GetPresenter().Progress() > 0; }, 120s));

  dialogs_.SetNextAnswer(true); // "The update is not finished! ..."
  EXPECT_TRUE(m.close());
  ASSERT_TRUE(m.RunAbandoned());
  const auto lines = HistoryLines(history_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["result_code"], nullptr);
  EXPECT_EQ(lines[0]["result_text"], "The window was closed during the run.");
  EXPECT_EQ(lines[0]["advice"], AdviceFor(std::nullopt, RunStage::Transfer));
  EXPECT_EQ(lines[0]["entry"]["name"], "WLAN ZOL610W2D");

  // The program would end here; the test stops the run, whose end adds no second line.
  m.btnCancel().click();
  ASSERT_TRUE(WaitForEnd(m, 60s));
  EXPECT_EQ(HistoryLines(history_).size(), 1u);
}

TEST_F(RunNotes, TheDefaultHistoryIsTheBenchWindowsFile) {
  ScriptedDialogs dialogs;
  AppWindows w(TestDeps(dialogs, false));
  EXPECT_EQ(w.Main().HistoryFile(), gui::BenchHistoryFile().toStdString());
  EXPECT_TRUE(std::filesystem::path(w.Main().HistoryFile())
                  .generic_string()
                  .ends_with("/Quendaro/zol-ke-bench/bench-history.jsonl"))
      << w.Main().HistoryFile();
}

} // namespace
} // namespace zol::test
