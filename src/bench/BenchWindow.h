#pragma once
// The bench window: a header to start and stop watching (ports, history file, the repeat bound,
// the measurements option, whether up-to-date units are programmed again, the counts), one table
// row per port with its run's state and its own Retry or Cancel, and under it the details of the
// selected row (the whole sentence of what happened, the run's text, the DFU tool's errors, the
// trace kept) and the results since the bench started, which can be copied or saved as CSV.
// Stopping or closing during runs asks first ("No" is the default); "Yes" cancels them all, and
// closing waits until they have ended (bounded). While watching, the header's fields give their
// room to the table as one line that says what is watched and how.
//
// The window composes its parts: the header (BenchHeader), the table (BenchTable) and the results
// list (ResultsList); its own are the controls, the details, watching, closing and the session's end.
//
// The table is drawn from the bench's rows at most every 100 ms, and only what changed since the
// last draw; the one-second tick sets only the elapsed times and the countdowns of waits.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/Dialogs.h"
#include "gui/SessionEnd.h"
#include "bench/Bench.h"
#include "bench/BenchHeader.h"
#include "bench/BenchOptions.h"
#include "bench/BenchTable.h"
#include "bench/ResultsList.h"

class QHBoxLayout;
class QShowEvent;

namespace zol::bench {

class BenchWindow final : public QMainWindow {
  Q_OBJECT

public:
  // The columns of the table (BenchTable) and of the results list.
  static constexpr int cPort = BenchTable::cPort;
  static constexpr int cState = BenchTable::cState;
  static constexpr int cAction = BenchTable::cAction;
  static constexpr int cProgress = BenchTable::cProgress;
  static constexpr int cLogger = BenchTable::cLogger;
  static constexpr int cSerial = BenchTable::cSerial;
  static constexpr int cResultText = ResultsList::cResult;
  static constexpr int cResultAdvice = ResultsList::cAdvice;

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
  // Writes the results as CSV to file (what "Save results..." does once a file is chosen).
  bool SaveResults(const QString& file);

  Bench& GetBench() { return *bench_; }
  QPushButton& StartButton() { return start_; }
  QLineEdit& PortsField() { return header_.PortsField(); }
  QLineEdit& HistoryField() { return header_.HistoryField(); }
  QPushButton& BrowseButton() { return header_.BrowseButton(); }
  QSpinBox& RepeatsField() { return header_.RepeatsField(); }
  QCheckBox& ClearsMeasurementsBox() { return header_.ClearsMeasurementsBox(); }
  QCheckBox& ReprogramBox() { return header_.ReprogramBox(); }
  QLabel& CountsLabel() { return counts_; }
  QLabel& Summary() { return header_.Summary(); }
  BenchTable& Table() { return table_; }
  QPlainTextEdit& Details() { return details_; }
  QPushButton& TraceFolderButton() { return traceFolder_; }
  QTableWidget& ResultsTable() { return results_.Table(); }
  QTabWidget& Lower() { return lower_; }
  QPushButton& CopyButton() { return results_.CopyButton(); }
  QPushButton& SaveButton() { return results_.SaveButton(); }
  QPushButton& ClearButton() { return clear_; }
  QLabel& Notice() { return notice_; }
  // The widgets of the header, each of which must stay reachable however small the screen.
  std::vector<QWidget*> HeaderWidgets();
  // How a folder is opened ("Open trace folder"); the desktop's file manager unless set.
  void SetFolderOpener(std::function<void(const QString& folder)> open) { openFolder_ = std::move(open); }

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
  // The window's widgets and layout.
  void BuildWidgets();
  QHBoxLayout* BuildControls();
  void BuildSplit();
  void BuildLower();
  void BuildDetails();
  void BuildStatusBar();
  // The buttons' and the table's actions.
  void ConnectControls();
  // The draw at most every 100 ms, the one-second tick and the bound on waiting at the close.
  void SetUpTimers();
  // The bench, reporting to the window on its thread.
  std::unique_ptr<Bench> MakeBench();
  void Refresh();
  void ShowDetails();
  // The counts, Start (or Stop) and the header as watching or not.
  void ShowHeader(const runs::StationCounts& counts, bool watching);
  void CloseWhenEnded();
  void CancelRow(const QByteArray& port);
  // Fits the window into the available area of its screen, centred (frame included once known).
  void PlaceOnScreen();

  BenchOptions options_;
  std::string program_;
  BenchHeader header_;
  QPushButton start_;
  QLabel counts_;
  QPushButton clear_;
  QSplitter split_;
  BenchTable table_;
  QTabWidget lower_;
  // Before the details' page: its buttons are the tabs' corner, which must outlive the pages.
  ResultsList results_;
  QWidget detailsPage_;
  QPlainTextEdit details_;
  QPushButton copyDetails_;
  QPushButton traceFolder_;
  QLabel notice_;
  QTimer refresh_;           // a change to draw
  QTimer tick_;              // the elapsed times and countdowns, while runs go on
  QTimer closeTime_;         // the bound on waiting for the runs at the end
  gui::QtDialogs qtDialogs_; // "No" the default answer of every question
  gui::IDialogs* dialogs_;
  gui::SessionEndGuard sessionEnd_;
  std::function<void(const QString&)> openFolder_;
  QString shownTrace_; // the trace file of the row shown in the details
  std::optional<runs::StationCounts> drawnCounts_;
  std::optional<bool> drawnWatching_;
  std::string runningPorts_; // the reason given to the session's end while runs go on
  bool cancelling_ = false;  // Stop cancelled runs; the notice says so until they have ended
  bool placed_ = false;      // placed on its screen with its frame
  bool closing_ = false;
  bool closed_ = false;          // the close that follows is accepted
  bool ended_ = false;           // Closed was emitted
  std::unique_ptr<Bench> bench_; // last: its runs are wound up before the widgets go
};

} // namespace zol::bench
