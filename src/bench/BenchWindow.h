#pragma once
// The bench window: a header to start and stop watching (ports, history file, the measurements
// option, whether up-to-date units are programmed again, the counts), one table row per port with
// its run's state, and the results since the bench started, which can be copied as text. Stopping
// or closing during runs asks first ("No" is the default); "Yes" cancels them all, and closing
// waits until they have ended (bounded).
//
// The table is drawn from the bench's rows at most every 100 ms, and only what changed since the
// last draw: each row is compared with the row last drawn and only its changed cells are set; the
// one-second tick sets only the elapsed times and the countdowns of waits.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/Dialogs.h"
#include "gui/SessionEnd.h"
#include "bench/Bench.h"
#include "bench/BenchOptions.h"

class QShowEvent;

namespace zol::bench {

class BenchWindow final : public QMainWindow {
  Q_OBJECT

public:
  // The columns of the table: what a technician watches first comes first (port, state with its
  // Retry, the bar, the time), so that they stay in view on a small screen; the identities follow.
  enum Column { cPort, cState, cRetry, cProgress, cElapsed, cLogger, cUnit, cBefore, cAfter, cSerial, cColumns };
  // The columns of the results list.
  enum ResultColumn {
    cResultTime,
    cResultPort,
    cResultSerial,
    cResultLogger,
    cResultBefore,
    cResultAfter,
    cResultText,
    cResultAdvice,
    cResultColumns
  };

  // program: the updater's command line that runs each update.
  // dialogs: the confirmation boxes (none: the bench's real ones).
  BenchWindow(BenchOptions options, std::string program, gui::IDialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~BenchWindow() override;

  // Starts watching with the header's fields (the measurements question first, unless --yes).
  void StartWatching();
  // Stops watching, as the Stop button does: while runs go on it asks first, and they are
  // cancelled only when the answer is "Yes".
  void StopWatching();
  // Ends as closing with "Yes" does, without the question (a signal is not a user at the keyboard).
  void EndWithoutQuestion();

  Bench& GetBench() { return *bench_; }
  QPushButton& StartButton() { return start_; }
  QLineEdit& PortsField() { return ports_; }
  QLineEdit& HistoryField() { return history_; }
  QPushButton& BrowseButton() { return browse_; }
  QCheckBox& ClearsMeasurementsBox() { return clears_; }
  QCheckBox& ReprogramBox() { return reprogram_; }
  QLabel& CountsLabel() { return counts_; }
  QTableWidget& Table() { return table_; }
  QTableWidget& ResultsTable() { return results_; }
  QPushButton& CopyButton() { return copy_; }
  QLabel& Notice() { return notice_; }
  // The widgets of the header, each of which must stay reachable however small the screen.
  std::vector<QWidget*> HeaderWidgets();
  // The history file used when none is given: bench-history.jsonl in the user's data folder.
  static QString DefaultHistoryFile();
  // The folder of the runs' traces when none is given: traces beside the default history file.
  static QString DefaultTracesFolder();
  // The question Stop asks while this many runs go on.
  static QString StopQuestion(std::size_t running);
  // "3 results copied to the clipboard."
  static QString CopiedText(std::size_t results);

  static constexpr const char* cCloseQuestion =
      "Updates are running. Cancel them all and close?\r\nEach run ends as cancelled.";

signals:
  // The window has closed, its runs have ended (or their time to end is up): the program ends.
  void Closed();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
#ifdef _WIN32
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
  void Refresh();
  void Tick();
  void FillRow(int index, const BenchRow& row, const BenchRow* drawn);
  QTableWidgetItem* Cell(int row, int column);
  void SetCellText(int row, int column, const QString& text, const QString& toolTip);
  void Widen(QTableWidget& table, int column, const QString& text, int extra = 0);
  void AddResults();
  void ShowHeader(const BenchCounts& counts, bool watching);
  void SetFieldsEnabled(bool enabled);
  void CloseWhenEnded();
  void Copy();
  // Fits the window into the available area of its screen, centred (frame included once known).
  void PlaceOnScreen();
  std::vector<std::string> Patterns() const;

  BenchOptions options_;
  std::string program_;
  QPushButton start_;
  QLabel counts_;
  QLineEdit ports_;
  QLineEdit history_;
  QPushButton browse_;
  QCheckBox clears_;
  QCheckBox reprogram_;
  QTableWidget table_;
  QTableWidget results_;
  QPushButton copy_;
  QLabel notice_;
  QTimer refresh_;           // a change to draw
  QTimer tick_;              // the elapsed times and countdowns, while runs go on
  QTimer closeTime_;         // the bound on waiting for the runs at the end
  gui::QtDialogs qtDialogs_; // "No" the default answer of every question
  gui::IDialogs* dialogs_;
  gui::SessionEndGuard sessionEnd_;
  std::vector<BenchRow> drawn_; // the rows as the table shows them, row by row
  std::optional<BenchCounts> drawnCounts_;
  std::optional<bool> drawnWatching_;
  std::string runningPorts_; // the reason given to the session's end while runs go on
  std::size_t resultsShown_ = 0;
  bool cancelling_ = false; // Stop cancelled runs; the notice says so until they have ended
  bool placed_ = false;     // placed on its screen with its frame
  bool closing_ = false;
  bool closed_ = false;          // the close that follows is accepted
  bool ended_ = false;           // Closed was emitted
  std::unique_ptr<Bench> bench_; // last: its runs are wound up before the widgets go
};

} // namespace zol::bench
