#pragma once
// The bench window: a header to start and stop watching (ports, history file, the measurements
// option, the counts), one table row per port with its run's state, and the results since the
// bench started, which can be copied as text. Closing during runs asks; "Yes" cancels them all and
// the window closes when they have ended (bounded).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/SessionEnd.h"
#include "bench/Bench.h"
#include "bench/BenchOptions.h"

namespace zol::bench {

class BenchWindow final : public QMainWindow {
  Q_OBJECT

public:
  // program: the updater's command line that runs each update.
  // dialogs: the confirmation boxes (none: the real ones).
  BenchWindow(BenchOptions options, std::string program, app::IDialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~BenchWindow() override;

  // Starts watching with the header's fields (the measurements question first, unless --yes).
  void StartWatching();
  // Stops watching; runs going on are cancelled.
  void StopWatching();
  // Ends as closing with "Yes" does, without the question (a signal is not a user at the keyboard).
  void EndWithoutQuestion();

  Bench& GetBench() { return *bench_; }
  QPushButton& StartButton() { return start_; }
  QLineEdit& PortsField() { return ports_; }
  QLineEdit& HistoryField() { return history_; }
  QCheckBox& ClearsMeasurementsBox() { return clears_; }
  QLabel& CountsLabel() { return counts_; }
  QTableWidget& Table() { return table_; }
  QTableWidget& ResultsTable() { return results_; }
  QPushButton& CopyButton() { return copy_; }
  QLabel& Notice() { return notice_; }
  // The history file used when none is given: bench-history.jsonl in the user's data folder.
  static QString DefaultHistoryFile();

  static constexpr const char* cCloseQuestion =
      "Updates are running. Cancel them all and close?\r\nEach run ends as cancelled.";

signals:
  // The window has closed, its runs have ended (or their time to end is up): the program ends.
  void Closed();

protected:
  void closeEvent(QCloseEvent* event) override;
#ifdef _WIN32
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
  void Refresh();
  void FillRow(int index, const BenchRow& row);
  void AddResults();
  void SetFieldsEnabled(bool enabled);
  void CloseWhenEnded();
  std::vector<std::string> Patterns() const;

  BenchOptions options_;
  std::string program_;
  QPushButton start_;
  QLabel counts_;
  QLineEdit ports_;
  QLineEdit history_;
  QPushButton browse_;
  QCheckBox clears_;
  QTableWidget table_;
  QTableWidget results_;
  QPushButton copy_;
  QLabel notice_;
  QTimer refresh_;   // a change to draw
  QTimer tick_;      // the elapsed times, while runs go on
  QTimer closeTime_; // the bound on waiting for the runs at the end
  app::TQtDialogs qtDialogs_;
  app::IDialogs* dialogs_;
  app::TSessionEndGuard sessionEnd_;
  std::size_t resultsShown_ = 0;
  bool closing_ = false;
  bool closed_ = false; // the close that follows is accepted
  bool ended_ = false;  // Closed was emitted
  std::unique_ptr<Bench> bench_; // last: its runs are wound up before the widgets go
};

} // namespace zol::bench
