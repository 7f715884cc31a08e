#pragma once
// The results since the bench started, as the bench window lists them: one line per ended run,
// added as it ends (time, port, serial, logger, unit, the versions, the result, the duration and
// the advice), and the buttons that copy them to the clipboard or save them as a CSV file for the
// service records (their texts: BenchResults.h). The window places the list (a tab under the
// table) and the buttons (the tabs' corner).
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <vector>

#include "runs/StationRow.h"

namespace zol::bench {

class Bench;

class ResultsList final {
public:
  enum Column { cTime, cPort, cSerial, cLogger, cUnit, cBefore, cAfter, cResult, cDuration, cAdvice, cColumns };

  // notice: shows the technician a line (what was copied or saved, or why not).
  explicit ResultsList(std::function<void(const QString&)> notice);
  ResultsList(const ResultsList&) = delete;
  ResultsList& operator=(const ResultsList&) = delete;

  QTableWidget& Table() { return table_; }
  // Copy and Save side by side.
  QWidget& Buttons() { return buttons_; }
  QPushButton& CopyButton() { return copy_; }
  QPushButton& SaveButton() { return save_; }

  // Adds the results the list does not show yet (a bench's results only grow).
  void Add(const std::vector<runs::StationResult>& results);
  // Puts the bench's results on the clipboard, tab-separated.
  void Copy(const Bench& bench);
  // Asks where to save the bench's results, offering a file in folder named for the day, and saves
  // them there. parent: the dialog's.
  void Save(const Bench& bench, const QString& folder, QWidget* parent);
  // Writes the bench's results as CSV to file.
  bool SaveTo(const Bench& bench, const QString& file);
  // "3 results copied to the clipboard."
  static QString CopiedText(std::size_t results);

private:
  std::function<void(const QString&)> notice_;
  // Before the list: as the tabs' corner it must outlive the pages, whose removal lays the tabs out
  // again.
  QWidget buttons_;
  QPushButton copy_;
  QPushButton save_;
  QTableWidget table_;
  std::size_t shown_ = 0; // the results in the list
};

} // namespace zol::bench
