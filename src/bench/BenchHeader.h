#pragma once
// The bench window's header: the fields a watch starts with (the ports' patterns, the history file
// with its Browse, the repeat bound, whether the update clears the logger's measurements, whether
// units that already run the newest firmware are programmed), each filled in from the command line
// or else from what was remembered; while watching, one line in their place that says what is
// watched and how. The window places the fields and the line; Start and the counts are its own.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/BenchPreferences.h"
#include "runs/StationModel.h"

namespace zol::bench {

class BenchHeader final {
public:
  // What the command line gives wins over what was remembered.
  BenchHeader(const BenchOptions& options, const BenchPreferences& remembered);
  BenchHeader(const BenchHeader&) = delete;
  BenchHeader& operator=(const BenchHeader&) = delete;

  // The fields, one control a line so that they fit a small screen; shown while not watching.
  QWidget& Fields() { return fields_; }
  // What is watched and how, on one line however long the paths are (the whole of it in its tool
  // tip); shown while watching.
  QLabel& Summary() { return summary_; }
  QLineEdit& PortsField() { return ports_; }
  QLineEdit& HistoryField() { return history_; }
  QPushButton& BrowseButton() { return browse_; }
  QSpinBox& RepeatsField() { return repeats_; }
  QCheckBox& ClearsMeasurementsBox() { return clears_; }
  QCheckBox& ReprogramBox() { return reprogram_; }
  // The fields' controls, in their order.
  std::vector<QWidget*> Widgets();

  // The history file as given; "" when none is.
  QString HistoryFile() const { return history_.text().trimmed(); }
  bool ClearsMeasurements() const { return clears_.isChecked(); }
  // What a watch runs with: the fields, and what the command line gives every run (its window
  // options but mf:, which the check box decides; the traces). program: the updater's command line.
  runs::StationSettings Settings(const std::string& program, const BenchOptions& options) const;
  // The fields as the next start of the bench offers them.
  BenchPreferences Preferences() const;
  // Sets the summary's line from the fields.
  void Summarise();

  void SetEnabled(bool enabled);
  // While watching the fields give their room to the summary.
  void ShowWatching(bool watching);

private:
  // The patterns as the ports field has them, separated by ';'.
  std::vector<std::string> Patterns() const;

  QWidget fields_; // first: the parent of the fields
  QLineEdit ports_;
  QLineEdit history_;
  QPushButton browse_;
  QSpinBox repeats_;
  QCheckBox clears_;
  QCheckBox reprogram_;
  QLabel summary_;
};

} // namespace zol::bench
