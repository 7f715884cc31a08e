/*
 * Keeps an on-screen table in step with the bench's growing list of results and hands the same
 * results out as clipboard text or a CSV file. Add appends only the rows past shown_, so it can be
 * called at every redraw with the whole list, provided that list only grows at its end. Copy and
 * Save take their text from the bench, not from the table's cells. What came of a copy or a save
 * is told through notice_.
 */
#include "bench/ResultsList.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <string>
#include <utility>

#include "bench/Bench.h"
#include "bench/BenchResults.h"
#include "bench/ShownText.h"

namespace zol::bench {

namespace {

// In the order of the cells that Add fills; a column added or moved must change in both places.
const char* const cHeaders[ResultsList::cColumns] = {"Time",   "Port",  "Serial", "Logger",   "Unit",
                                                     "Before", "After", "Result", "Duration", "Advice"};
// Upper bound in pixels for a column that Add widens; longer text is elided, with the whole of it
// in the tooltip.
constexpr int cMaxWidth = 320;

} // namespace

ResultsList::ResultsList(std::function<void(const QString&)> notice) : notice_(std::move(notice)) {
  table_.setObjectName(QStringLiteral("results"));
  table_.setColumnCount(cColumns);
  QStringList headers;
  for (const char* h : cHeaders) headers << QString::fromLatin1(h);
  table_.setHorizontalHeaderLabels(headers);
  table_.verticalHeader()->hide();
  table_.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_.verticalHeader()->setDefaultSectionSize(table_.fontMetrics().height() + 8);
  table_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_.setWordWrap(false);
  table_.setTextElideMode(Qt::ElideMiddle);
  table_.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Each column starts wide enough for its header, because Add only ever widens columns.
  for (int c = 0; c < cColumns; ++c)
    table_.setColumnWidth(c, table_.fontMetrics().horizontalAdvance(QString::fromLatin1(cHeaders[c])) + 30);
  table_.horizontalHeader()->setStretchLastSection(true);

  copy_.setObjectName(QStringLiteral("copy"));
  copy_.setText(QStringLiteral("C&opy results"));
  save_.setObjectName(QStringLiteral("save"));
  save_.setText(QStringLiteral("Sa&ve results..."));
  save_.setToolTip(QStringLiteral("The results since the bench started as a CSV file (UTF-8, a header row)"));
  auto* buttons = new QHBoxLayout(&buttons_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(&copy_);
  buttons->addWidget(&save_);
}

QString ResultsList::CopiedText(std::size_t results) {
  if (results == 1) return QStringLiteral("1 result copied to the clipboard.");
  return QStringLiteral("%1 results copied to the clipboard.").arg(results);
}

// With 3 rows shown and 5 results given, only results 3 and 4 are added. With nothing new it
// returns before the scroll at the end, so a redraw does not pull the user away from an older row.
void ResultsList::Add(const std::vector<runs::StationResult>& results) {
  if (shown_ >= results.size()) return;
  for (; shown_ < results.size(); ++shown_) {
    const runs::StationResult& r = results[shown_];
    const runs::PortRow& row = r.row;
    const int index = table_.rowCount();
    table_.insertRow(index);
    const std::string cells[cColumns] = {r.time,     row.port, row.serial,
                                         row.logger, row.unit, row.before,
                                         row.after,  r.result, DurationSeconds(row.elapsed) + " s",
                                         row.advice};
    QString outcome = Q(r.result);
    if (!row.advice.empty()) outcome += QStringLiteral("\n\n") + Q(row.advice);
    for (int c = 0; c < cColumns; ++c) {
      auto* item = new QTableWidgetItem(Q(cells[c]));
      // The result and its advice show both, whichever of the two the pointer rests on.
      item->setToolTip(c == cResult || c == cAdvice ? outcome : item->text());
      table_.setItem(index, c, item);
      // A text 400 pixels wide asks for 320, one of 100 asks for 114. The advice is left out
      // because the last column stretches to the room that remains.
      const int wanted = std::min(cMaxWidth, table_.fontMetrics().horizontalAdvance(item->text()) + 14);
      if (c != cAdvice && wanted > table_.columnWidth(c)) table_.setColumnWidth(c, wanted);
    }
  }
  table_.scrollToBottom();
}

void ResultsList::Copy(const Bench& bench) {
  const std::size_t results = bench.Results().size();
  if (results == 0) {
    notice_(QStringLiteral("No results to copy yet."));
    return;
  }
  QApplication::clipboard()->setText(QString::fromStdString(bench.ResultsText()));
  notice_(CopiedText(results));
}

void ResultsList::Save(const Bench& bench, const QString& folder, QWidget* parent) {
  if (bench.Results().empty()) {
    notice_(QStringLiteral("No results to save yet."));
    return;
  }
  const QString suggested =
      QDir(folder).filePath(QStringLiteral("bench-results-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
  const QString file =
      QFileDialog::getSaveFileName(parent, QStringLiteral("Save results"), QDir::toNativeSeparators(suggested),
                                   QStringLiteral("CSV files (*.csv);;All files (*)"));
  // An empty name means the dialog was cancelled: nothing is written and no notice is given.
  if (!file.isEmpty()) SaveTo(bench, file);
}

bool ResultsList::SaveTo(const Bench& bench, const QString& file) {
  QSaveFile out(file);
  const std::string csv = bench.ResultsCsv();
  // QSaveFile replaces the target only at commit. A failed open or a short write stops the chain
  // before it, so a file already there keeps its content.
  const bool saved = out.open(QIODevice::WriteOnly) &&
                     out.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) &&
                     out.commit();
  const std::size_t results = bench.Results().size();
  if (saved) {
    // Both values go into one arg call, so a "%1" within the file's path is not taken for a
    // placeholder.
    notice_(QStringLiteral("%1 saved to %2.")
                .arg(results == 1 ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(results),
                     QDir::toNativeSeparators(file)));
  } else {
    notice_(QStringLiteral("The results could not be saved to %1: %2")
                .arg(QDir::toNativeSeparators(file), out.errorString()));
  }
  return saved;
}

} // namespace zol::bench
