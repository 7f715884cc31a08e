#include "bench/BenchWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "bench/BenchProgressDelegate.h"
#include "platform/TextEscape.h"
#include "presenter/Presenter.h"
#include "presenter/StartupOptions.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zol::bench {

namespace {

const char* const cHeaders[BenchWindow::cColumns] = {"Port",   "State", "",       "Progress", "Elapsed",
                                                     "Logger", "Unit",  "Before", "After",    "USB serial"};
// Widths a column starts with, and how far it grows to show its longest text (longer texts are cut
// in the middle; the cell's tool tip holds them whole).
const int cStartWidths[BenchWindow::cColumns] = {200, 330, 0, 120, 70, 170, 170, 60, 60, 100};
const int cMaxWidths[BenchWindow::cColumns] = {260, 460, 0, 120, 120, 260, 260, 120, 120, 200};
const char* const cResultHeaders[BenchWindow::cResultColumns] = {"Time",   "Port",  "Serial", "Logger",
                                                                 "Before", "After", "Result", "Advice"};
constexpr int cResultMaxWidth = 320;

constexpr int cCloseWaitMs = 20000;
// The window's size where the screen has room for it.
constexpr int cWidth = 1240;
constexpr int cHeight = 680;

// A text as shown: a port's path or a unit's text from outside with its controls and bytes that are
// no UTF-8 escaped, as the command line shows them.
QString Q(const std::string& text) { return QString::fromStdString(platform::EscapeControls(text)); }

bool ClearsMeasurements(const std::vector<std::string>& windowOptions) {
  std::vector<std::string> args{"zol-ke-bench"};
  args.insert(args.end(), windowOptions.begin(), windowOptions.end());
  return EvaluateStartupOptions(false, args).clearsMeasurements;
}

// The window options without any mf: (the check box decides it).
std::vector<std::string> WithoutMf(const std::vector<std::string>& windowOptions) {
  std::vector<std::string> kept;
  for (const auto& o : windowOptions)
    if (!(o.size() >= 3 && (o[0] == 'm' || o[0] == 'M') && (o[1] == 'f' || o[1] == 'F') && o[2] == ':'))
      kept.push_back(o);
  return kept;
}

bool RunGoesOn(const BenchRow& row) { return row.running || Running(row.state); }

QColor Background(const BenchRow& row) {
  switch (row.state) {
  case RowState::Done:
    return QColor(0xc8, 0xef, 0xc8);
  case RowState::UpToDate:
  case RowState::Newer:
    return QColor(0xd6, 0xee, 0xe6); // done, but nothing was programmed
  case RowState::Unplugged:          // amber while the run still goes on, red when it has ended
    if (row.running) return QColor(0xf9, 0xd8, 0x9c);
    return QColor(0xf6, 0xc6, 0xc6);
  case RowState::Failed:
    return QColor(0xf6, 0xc6, 0xc6);
  case RowState::Cancelled:
    return QColor(0xf2, 0xe6, 0xb8);
  default:
    return {};
  }
}

QStyle::StandardPixmap IconOf(const BenchRow& row) {
  switch (row.state) {
  case RowState::Done:
    return QStyle::SP_DialogApplyButton;
  case RowState::UpToDate:
  case RowState::Newer:
    return QStyle::SP_MessageBoxInformation;
  case RowState::Unplugged:
    return row.running ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical;
  case RowState::Failed:
    return QStyle::SP_MessageBoxCritical;
  case RowState::Cancelled:
    return QStyle::SP_MessageBoxWarning;
  default:
    return QStyle::SP_BrowserReload;
  }
}

// The bar's percentage; none where the row shows no bar.
std::optional<int> Bar(const BenchRow& row) {
  if (row.state == RowState::Done) return 100;
  if (row.state == RowState::Updating || row.percent > 0) return std::clamp(row.percent, 0, 100);
  return std::nullopt;
}

// The state cell's tool tip: the system's text, then what it means and what to do next.
QString StateToolTip(const BenchRow& row) {
  QString tip = Q(StateText(row));
  if (!row.advice.empty()) tip += QStringLiteral("\n\n") + Q(row.advice);
  return tip;
}

} // namespace

QString BenchWindow::DefaultHistoryFile() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir::toNativeSeparators(data + QStringLiteral("/Quendaro/zol-ke-bench/bench-history.jsonl"));
}

QString BenchWindow::DefaultTracesFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir::toNativeSeparators(data + QStringLiteral("/Quendaro/zol-ke-bench/traces"));
}

QString BenchWindow::StopQuestion(std::size_t running) {
  if (running == 1) return QStringLiteral("1 update is running. Stop it? Its unit may be left half-programmed.");
  return QStringLiteral("%1 updates are running. Stop them? Their units may be left half-programmed.").arg(running);
}

QString BenchWindow::CopiedText(std::size_t results) {
  if (results == 1) return QStringLiteral("1 result copied to the clipboard.");
  return QStringLiteral("%1 results copied to the clipboard.").arg(results);
}

BenchWindow::BenchWindow(BenchOptions options, std::string program, gui::IDialogs* dialogs, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), program_(std::move(program)),
      dialogs_(dialogs != nullptr ? dialogs : &qtDialogs_),
      sessionEnd_(gui::MakeShutdownBlock([this] { return static_cast<std::uintptr_t>(winId()); })) {
  setWindowTitle(QStringLiteral("ZOL KE Bench"));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // The header, one control per line so that it fits a small screen: what is watched and how,
  // then Start with the counts.
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  ports_.setObjectName(QStringLiteral("ports"));
  ports_.setPlaceholderText(QStringLiteral("the logger's adapters"));
  ports_.setToolTip(QStringLiteral("Patterns of port names, separated by ';' (* any characters, ? one)"));
  std::string joined;
  for (const auto& p : options_.patterns) joined += (joined.empty() ? "" : "; ") + p;
  ports_.setText(QString::fromStdString(joined));
  form->addRow(QStringLiteral("&Ports:"), &ports_);
  history_.setObjectName(QStringLiteral("history"));
  history_.setText(options_.historyFile ? QString::fromStdString(*options_.historyFile) : DefaultHistoryFile());
  browse_.setObjectName(QStringLiteral("browse"));
  browse_.setText(QStringLiteral("&Browse..."));
  auto* historyRow = new QHBoxLayout;
  historyRow->addWidget(&history_, 1);
  historyRow->addWidget(&browse_);
  auto* historyLabel = new QLabel(QStringLiteral("&History file:"), central);
  historyLabel->setBuddy(&history_);
  form->addRow(historyLabel, historyRow);
  clears_.setObjectName(QStringLiteral("clearsMeasurements"));
  clears_.setText(QStringLiteral("The update &clears the logger's measurements (mf:+)"));
  clears_.setChecked(ClearsMeasurements(options_.windowOptions));
  form->addRow(QString(), &clears_);
  reprogram_.setObjectName(QStringLiteral("reprogram"));
  reprogram_.setText(QStringLiteral("Program &units that already run the newest firmware"));
  reprogram_.setToolTip(QStringLiteral("Unchecked, such a unit is left as it is and its row says "
                                       "\"Already up to date\"."));
  reprogram_.setChecked(options_.reprogram);
  form->addRow(QString(), &reprogram_);
  layout->addLayout(form);

  auto* controls = new QHBoxLayout;
  start_.setObjectName(QStringLiteral("start"));
  start_.setText(QStringLiteral("&Start watching"));
  controls->addWidget(&start_);
  counts_.setObjectName(QStringLiteral("counts"));
  controls->addWidget(&counts_, 1);
  layout->addLayout(controls);

  table_.setObjectName(QStringLiteral("table"));
  table_.setColumnCount(cColumns);
  QStringList headers;
  for (const char* h : cHeaders) headers << QString::fromLatin1(h);
  table_.setHorizontalHeaderLabels(headers);
  table_.verticalHeader()->hide();
  table_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_.setSelectionMode(QAbstractItemView::NoSelection);
  table_.setWordWrap(false);
  // Long port paths keep their beginning and end; the whole text is in the cell's tool tip.
  table_.setTextElideMode(Qt::ElideMiddle);
  table_.setItemDelegateForColumn(cProgress, new BenchProgressDelegate(&table_));
  // Widths are set, not measured from every row on every change: a column grows when a cell's
  // new text needs it (up to its bound).
  QHeaderView* header = table_.horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  for (int c = 0; c < cColumns; ++c) table_.setColumnWidth(c, cStartWidths[c]);
  {
    const QPushButton probe(QStringLiteral("Retry"));
    table_.setColumnWidth(cRetry, probe.sizeHint().width() + 8);
    header->setSectionResizeMode(cRetry, QHeaderView::Fixed);
    const int rowHeight = std::max(probe.sizeHint().height(), table_.fontMetrics().height() + 8) + 2;
    table_.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_.verticalHeader()->setDefaultSectionSize(rowHeight);
  }
  header->setSectionResizeMode(cProgress, QHeaderView::Fixed);
  header->setStretchLastSection(true);
  layout->addWidget(&table_, 3);

  auto* resultsHeader = new QHBoxLayout;
  resultsHeader->addWidget(new QLabel(QStringLiteral("Results since the bench started:"), central), 1);
  copy_.setObjectName(QStringLiteral("copy"));
  copy_.setText(QStringLiteral("C&opy results"));
  resultsHeader->addWidget(&copy_);
  layout->addLayout(resultsHeader);
  results_.setObjectName(QStringLiteral("results"));
  results_.setColumnCount(cResultColumns);
  QStringList resultHeaders;
  for (const char* h : cResultHeaders) resultHeaders << QString::fromLatin1(h);
  results_.setHorizontalHeaderLabels(resultHeaders);
  results_.verticalHeader()->hide();
  results_.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  results_.verticalHeader()->setDefaultSectionSize(table_.fontMetrics().height() + 8);
  results_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  results_.setWordWrap(false);
  results_.setTextElideMode(Qt::ElideMiddle);
  results_.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  for (int c = 0; c < cResultColumns; ++c) Widen(results_, c, QString::fromLatin1(cResultHeaders[c]), 16);
  results_.horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(&results_, 2);
  setCentralWidget(central);
  notice_.setObjectName(QStringLiteral("notice"));
  statusBar()->addWidget(&notice_, 1);
  PlaceOnScreen();

  connect(&start_, &QPushButton::clicked, this, [this] {
    if (bench_->Watching()) StopWatching();
    else StartWatching();
  });
  connect(&browse_, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("History file"), history_.text(),
                                                      QStringLiteral("History (*.jsonl);;All files (*)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty()) history_.setText(QDir::toNativeSeparators(file));
  });
  connect(&copy_, &QPushButton::clicked, this, &BenchWindow::Copy);
  refresh_.setSingleShot(true);
  refresh_.setInterval(100);
  connect(&refresh_, &QTimer::timeout, this, &BenchWindow::Refresh);
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, &BenchWindow::Tick);
  closeTime_.setSingleShot(true);
  connect(&closeTime_, &QTimer::timeout, this, [this] {
    closed_ = true;
    close();
  });

  bench_ = std::make_unique<Bench>(
      [this](std::function<void()> call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); },
      [this] {
        // Many runs report many events a second: the table is drawn at most every 100 ms.
        if (!refresh_.isActive()) refresh_.start();
      },
      [this](const std::string& text) { notice_.setText(Q(text)); });
  Refresh();
  if (options_.start) QMetaObject::invokeMethod(this, &BenchWindow::StartWatching, Qt::QueuedConnection);
}

BenchWindow::~BenchWindow() = default;

std::vector<QWidget*> BenchWindow::HeaderWidgets() {
  return {&ports_, &history_, &browse_, &clears_, &reprogram_, &start_, &counts_};
}

void BenchWindow::PlaceOnScreen() {
  const QScreen* shown = screen();
  if (shown == nullptr) return;
  const QRect area = shown->availableGeometry();
  // The frame as the window manager draws it once the window is shown; before that, room for a
  // title bar and borders.
  QMargins frame(6, 32, 6, 6);
  if (isVisible() && windowHandle() != nullptr) {
    const QMargins known = windowHandle()->frameMargins();
    if (!known.isNull()) frame = known;
  }
  const int width = std::min(cWidth, area.width() - frame.left() - frame.right());
  const int height = std::min(cHeight, area.height() - frame.top() - frame.bottom());
  resize(width, height);
  // A window's position is that of its frame.
  const int frameWidth = width + frame.left() + frame.right();
  const int frameHeight = height + frame.top() + frame.bottom();
  move(area.x() + std::max(0, (area.width() - frameWidth) / 2),
       area.y() + std::max(0, (area.height() - frameHeight) / 2));
}

void BenchWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // The frame's real size is known shortly after the window is mapped: where it does not fit the
  // screen as estimated, the window is placed again.
  QTimer::singleShot(300, this, [this] {
    const QScreen* shown = screen();
    if (shown != nullptr && !shown->availableGeometry().contains(frameGeometry())) PlaceOnScreen();
  });
}

std::vector<std::string> BenchWindow::Patterns() const {
  std::vector<std::string> patterns;
  for (const QString& p : ports_.text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
    if (const QString t = p.trimmed(); !t.isEmpty()) patterns.push_back(t.toStdString());
  return patterns;
}

void BenchWindow::StartWatching() {
  if (bench_->Watching() || closing_) return;
  const bool clears = clears_.isChecked();
  if (!options_.yes) {
    if (const auto question = UpdateQuestion(clears, IsIntern() ? 1 : 0)) {
      if (!dialogs_->Confirm(this, QString::fromStdString(*question))) return;
    }
  }
  const QString history = history_.text().trimmed();
  if (history.isEmpty()) {
    notice_.setText(QStringLiteral("Give a history file: every run appends its line to it."));
    return;
  }
  QDir().mkpath(QFileInfo(history).absolutePath());
  BenchSettings settings;
  settings.program = program_;
  settings.patterns = Patterns();
  settings.historyFile = QDir::toNativeSeparators(history).toStdString();
  settings.runOptions = RunOptions(options_, clears);
  settings.windowOptions = WithoutMf(options_.windowOptions);
  settings.windowOptions.push_back(clears ? "mf:+" : "mf:-");
  settings.reprogram = reprogram_.isChecked();
  settings.tracesDir =
      options_.tracesDir ? *options_.tracesDir : QDir::toNativeSeparators(DefaultTracesFolder()).toStdString();
  settings.keepTraces = options_.keepTraces;
  if (const Status started = bench_->Start(settings); !started) {
    notice_.setText(Q(started.Reason()));
    return;
  }
  cancelling_ = false;
  notice_.setText(QStringLiteral("Watching. Plug in the loggers."));
  Refresh(); // the fields locked at once, not a draw later
}

void BenchWindow::StopWatching() {
  if (!bench_->Watching()) return;
  if (const std::size_t running = bench_->Running(); running > 0) {
    if (!dialogs_->Confirm(this, StopQuestion(running))) return;
  }
  bench_->Stop();
  cancelling_ = bench_->Running() > 0;
  notice_.setText(cancelling_ ? QStringLiteral("Stopped watching; the runs are being cancelled.")
                              : QStringLiteral("Stopped watching."));
}

void BenchWindow::Copy() {
  const std::size_t results = bench_->Results().size();
  if (results == 0) {
    notice_.setText(QStringLiteral("No results to copy yet."));
    return;
  }
  QApplication::clipboard()->setText(QString::fromStdString(bench_->ResultsText()));
  notice_.setText(CopiedText(results));
}

void BenchWindow::SetFieldsEnabled(bool enabled) {
  ports_.setEnabled(enabled);
  history_.setEnabled(enabled);
  browse_.setEnabled(enabled);
  clears_.setEnabled(enabled);
  reprogram_.setEnabled(enabled);
}

QTableWidgetItem* BenchWindow::Cell(int row, int column) {
  QTableWidgetItem* item = table_.item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    table_.setItem(row, column, item);
  }
  return item;
}

void BenchWindow::Widen(QTableWidget& table, int column, const QString& text, int extra) {
  const int bound = &table == &table_ ? cMaxWidths[column] : cResultMaxWidth;
  const int current = table.columnWidth(column);
  if (current >= bound) return;
  const int wanted = table.fontMetrics().horizontalAdvance(text) + 14 + extra;
  if (wanted > current) table.setColumnWidth(column, std::min(wanted, bound));
}

void BenchWindow::SetCellText(int row, int column, const QString& text, const QString& toolTip) {
  QTableWidgetItem* item = Cell(row, column);
  if (item->text() != text) item->setText(text);
  if (item->toolTip() != toolTip) item->setToolTip(toolTip);
  Widen(table_, column, text, column == cState ? table_.iconSize().width() + 20 : 0);
}

void BenchWindow::FillRow(int index, const BenchRow& row, const BenchRow* drawn) {
  const auto changed = [drawn](auto field) { return drawn == nullptr || field(*drawn); };
  const auto plain = [this, index](int column, const std::string& text) {
    SetCellText(index, column, Q(text), Q(text));
  };
  if (changed([&](const BenchRow& d) { return d.port != row.port; })) {
    plain(cPort, row.port);
    if (QWidget* retry = table_.cellWidget(index, cRetry))
      retry->setProperty("port", QByteArray::fromStdString(row.port));
  }
  if (changed([&](const BenchRow& d) { return d.serial != row.serial; })) plain(cSerial, row.serial);
  if (changed([&](const BenchRow& d) { return StateText(d) != StateText(row) || d.advice != row.advice; }))
    SetCellText(index, cState, Q(StateText(row)), StateToolTip(row));
  // A new icon is a change of the cell even when it is the same picture: set only when it differs.
  if (changed([&](const BenchRow& d) { return IconOf(d) != IconOf(row); }))
    Cell(index, cState)->setIcon(style()->standardIcon(IconOf(row)));
  if (changed([&](const BenchRow& d) { return d.logger != row.logger; })) plain(cLogger, row.logger);
  if (changed([&](const BenchRow& d) { return d.unit != row.unit; })) plain(cUnit, row.unit);
  if (changed([&](const BenchRow& d) { return d.before != row.before; })) plain(cBefore, row.before);
  if (changed([&](const BenchRow& d) { return d.after != row.after; })) plain(cAfter, row.after);
  if (changed([&](const BenchRow& d) { return ElapsedText(d.elapsed) != ElapsedText(row.elapsed); }))
    plain(cElapsed, ElapsedText(row.elapsed));
  if (changed([&](const BenchRow& d) { return Bar(d) != Bar(row); })) {
    const auto bar = Bar(row);
    Cell(index, cProgress)->setData(BenchProgressDelegate::cPercentRole, bar ? QVariant(*bar) : QVariant());
  }
  // The colour on every cell of the row (the Retry cell's item shows it behind the button).
  if (changed([&](const BenchRow& d) { return Background(d) != Background(row); })) {
    const QColor background = Background(row);
    const QBrush brush = background.isValid() ? QBrush(background) : QBrush();
    for (int c = 0; c < cColumns; ++c) Cell(index, c)->setBackground(brush);
  }

  // The view shows every cell widget it has: the button is there only while a Retry is offered.
  if (changed([&](const BenchRow& d) { return d.retry != row.retry; })) {
    QWidget* retry = table_.cellWidget(index, cRetry);
    if (!row.retry) {
      if (retry != nullptr) table_.removeCellWidget(index, cRetry);
    } else if (retry == nullptr) {
      auto* button = new QPushButton(QStringLiteral("Retry"));
      button->setProperty("port", QByteArray::fromStdString(row.port)); // the exact path, every byte
      connect(button, &QPushButton::clicked, this,
              [this, button] { bench_->Retry(button->property("port").toByteArray().toStdString()); });
      table_.setCellWidget(index, cRetry, button);
    }
  }
}

void BenchWindow::AddResults() {
  const auto& results = bench_->Results();
  if (resultsShown_ >= results.size()) return;
  for (; resultsShown_ < results.size(); ++resultsShown_) {
    const BenchResult& r = results[resultsShown_];
    const int index = results_.rowCount();
    results_.insertRow(index);
    const std::string cells[cResultColumns] = {r.time,   r.port,  r.serial, r.logger,
                                               r.before, r.after, r.result, r.advice};
    QString outcome = Q(r.result);
    if (!r.advice.empty()) outcome += QStringLiteral("\n\n") + Q(r.advice);
    for (int c = 0; c < cResultColumns; ++c) {
      auto* item = new QTableWidgetItem(Q(cells[c]));
      // The result and its advice show both, whichever of the two the pointer rests on.
      item->setToolTip(c == cResultText || c == cResultAdvice ? outcome : item->text());
      results_.setItem(index, c, item);
      Widen(results_, c, item->text());
    }
  }
  results_.scrollToBottom();
}

void BenchWindow::ShowHeader(const BenchCounts& counts, bool watching) {
  if (drawnCounts_ == counts && drawnWatching_ == watching) return;
  drawnCounts_ = counts;
  drawnWatching_ = watching;
  counts_.setText(Q(CountsText(counts)));
  start_.setText(watching ? QStringLiteral("S&top watching") : QStringLiteral("&Start watching"));
  start_.setEnabled(!closing_ && (watching || counts.running == 0));
  SetFieldsEnabled(!watching && counts.running == 0 && !closing_);
}

void BenchWindow::Refresh() {
  const std::vector<BenchRow> rows = bench_->Rows();
  const int count = static_cast<int>(rows.size());
  if (table_.rowCount() != count) table_.setRowCount(count);
  if (drawn_.size() > rows.size()) drawn_.resize(rows.size());
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const BenchRow* drawn = at < drawn_.size() ? &drawn_[at] : nullptr;
    if (drawn == nullptr || !(*drawn == rows[at])) FillRow(i, rows[at], drawn);
  }
  drawn_ = rows;
  AddResults();

  const BenchCounts counts = bench_->Counts();
  ShowHeader(counts, bench_->Watching());
  if (cancelling_ && bench_->Running() == 0) {
    cancelling_ = false;
    notice_.setText(QStringLiteral("Stopped watching; every run has ended."));
  }

  std::string running;
  for (const auto& row : rows)
    if (RunGoesOn(row)) running += (running.empty() ? "" : ", ") + row.port;
  if (running != runningPorts_ || sessionEnd_.Running() != (counts.running > 0)) {
    runningPorts_ = running;
    sessionEnd_.SetRunning(counts.running > 0, running);
  }
  if (counts.running > 0 && !tick_.isActive()) tick_.start();
  if (counts.running == 0) tick_.stop();
  if (closing_) CloseWhenEnded();
}

void BenchWindow::Tick() {
  // Only the times move: the elapsed cells and the countdown of a wait. Anything else that changed
  // is drawn by the next Refresh, which the change has asked for.
  const std::vector<BenchRow> rows = bench_->Rows();
  if (rows.size() != drawn_.size()) return;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BenchRow& row = rows[i];
    BenchRow& drawn = drawn_[i];
    if (row.port != drawn.port) continue;
    const int index = static_cast<int>(i);
    if (const std::string elapsed = ElapsedText(row.elapsed); elapsed != ElapsedText(drawn.elapsed))
      SetCellText(index, cElapsed, Q(elapsed), Q(elapsed));
    drawn.elapsed = row.elapsed;
    if (row.state == RowState::Waiting && drawn.state == RowState::Waiting && row.waitText == drawn.waitText &&
        row.advice == drawn.advice && row.waitSeconds != drawn.waitSeconds) {
      drawn.waitSeconds = row.waitSeconds;
      SetCellText(index, cState, Q(StateText(drawn)), StateToolTip(drawn));
    }
  }
}

void BenchWindow::CloseWhenEnded() {
  if (bench_->Running() > 0 || closed_) return;
  closed_ = true;
  close();
}

void BenchWindow::EndWithoutQuestion() {
  if (closed_) return;
  closing_ = true;
  drawnCounts_.reset(); // the header's controls are drawn disabled
  bench_->Stop();
  if (bench_->Running() == 0) {
    closed_ = true;
    close();
    return;
  }
  notice_.setText(QStringLiteral("Cancelling every run before the bench closes..."));
  closeTime_.start(cCloseWaitMs);
  Refresh();
}

void BenchWindow::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    if (closing_) { // already waiting for the runs to end
      event->ignore();
      return;
    }
    if (bench_->Running() > 0) {
      if (!dialogs_->Confirm(this, QString::fromLatin1(cCloseQuestion))) {
        event->ignore();
        return;
      }
      event->ignore();
      EndWithoutQuestion();
      return;
    }
    bench_->Stop();
    closed_ = true;
  }
  closeTime_.stop();
  QMainWindow::closeEvent(event);
  if (!ended_) {
    ended_ = true;
    emit Closed();
  }
}

#ifdef _WIN32
bool BenchWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  const auto* msg = static_cast<const MSG*>(message);
  // While runs go on the session end is refused (see SessionEnd.h); idle, Qt answers as usual.
  std::intptr_t answer = 0;
  if (eventType == "windows_generic_MSG" && gui::AnswerSessionEnd(sessionEnd_, msg->message, answer)) {
    *result = answer;
    return true;
  }
  return QMainWindow::nativeEvent(eventType, message, result);
}
#endif

} // namespace zol::bench
