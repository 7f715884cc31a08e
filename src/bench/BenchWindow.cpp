#include "bench/BenchWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSaveFile>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "bench/BenchResults.h"
#include "bench/ShownText.h"
#include "platform/TextEscape.h"
#include "options/StartupOptions.h"
#include "options/UpdateQuestion.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zol::bench {

namespace {

const char* const cResultHeaders[BenchWindow::cResultColumns] = {"Time",   "Port",  "Serial", "Logger",   "Unit",
                                                                 "Before", "After", "Result", "Duration", "Advice"};
constexpr int cResultMaxWidth = 320;

constexpr int cCloseWaitMs = 20000;
// The window's size where the screen has room for it.
constexpr int cWidth = 1600;
constexpr int cHeight = 900;

bool GivesMf(const std::string& o) {
  return o.size() >= 3 && (o[0] == 'm' || o[0] == 'M') && (o[1] == 'f' || o[1] == 'F') && o[2] == ':';
}

std::optional<bool> ClearsMeasurements(const std::vector<std::string>& windowOptions) {
  if (std::none_of(windowOptions.begin(), windowOptions.end(), GivesMf)) return std::nullopt;
  std::vector<std::string> args{"zol-ke-bench"};
  args.insert(args.end(), windowOptions.begin(), windowOptions.end());
  return EvaluateStartupOptions(false, args).clearsMeasurements;
}

// The window options without any mf: (the check box decides it).
std::vector<std::string> WithoutMf(const std::vector<std::string>& windowOptions) {
  std::vector<std::string> kept;
  for (const auto& o : windowOptions)
    if (!GivesMf(o)) kept.push_back(o);
  return kept;
}

bool RunGoesOn(const BenchRow& row) { return row.running || runs::IsRunningState(row.state); }

bool Problem(RowState state) {
  return state == RowState::Failed || state == RowState::Cancelled || state == RowState::Unplugged;
}

// The patterns as typed (the field edits them as they are).
QString Joined(const std::vector<std::string>& patterns) {
  std::string joined;
  for (const auto& p : patterns) joined += (joined.empty() ? "" : "; ") + p;
  return QString::fromStdString(joined);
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

QString BenchWindow::CopiedText(std::size_t results) {
  if (results == 1) return QStringLiteral("1 result copied to the clipboard.");
  return QStringLiteral("%1 results copied to the clipboard.").arg(results);
}

BenchWindow::BenchWindow(BenchOptions options, std::string program, gui::IDialogs* dialogs, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), program_(std::move(program)),
      dialogs_(dialogs != nullptr ? dialogs : &qtDialogs_),
      sessionEnd_(gui::MakeShutdownBlock([this] { return static_cast<std::uintptr_t>(winId()); })),
      openFolder_([](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }) {
  setWindowTitle(QStringLiteral("ZOL KE Bench"));
  BuildWidgets(LoadBenchPreferences());
  PlaceOnScreen();
  ConnectControls();
  SetUpTimers();
  bench_ = MakeBench();
  Refresh();
  if (options_.start) QMetaObject::invokeMethod(this, &BenchWindow::StartWatching, Qt::QueuedConnection);
}

BenchWindow::~BenchWindow() = default;

// Top to bottom: the header's fields (or the summary while watching), the controls, then the
// table over the details and results, and the status bar's notice.
void BenchWindow::BuildWidgets(const BenchPreferences& remembered) {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  BuildHeader(central, remembered);
  layout->addWidget(&header_);
  summary_.setObjectName(QStringLiteral("summary"));
  // One line however long the paths are: the whole text is in its tool tip.
  summary_.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  summary_.hide();
  layout->addWidget(&summary_);
  layout->addLayout(BuildControls());
  BuildLower();
  BuildSplit();
  layout->addWidget(&split_, 1);
  setCentralWidget(central);
  BuildStatusBar();
}

QHBoxLayout* BenchWindow::BuildControls() {
  auto* controls = new QHBoxLayout;
  start_.setObjectName(QStringLiteral("start"));
  start_.setText(QStringLiteral("&Start watching"));
  controls->addWidget(&start_);
  counts_.setObjectName(QStringLiteral("counts"));
  counts_.setToolTip(QStringLiteral("One count per logger, by its last run: a logger whose run is retried counts "
                                    "once, as running while the retry goes on."));
  controls->addWidget(&counts_, 1);
  clear_.setObjectName(QStringLiteral("clear"));
  clear_.setText(QStringLiteral("C&lear unplugged rows"));
  clear_.setToolTip(QStringLiteral("Rows of loggers that were unplugged after their runs stay until a new logger "
                                   "takes the port or they are cleared."));
  controls->addWidget(&clear_);
  return controls;
}

// The table over the details and results; the divider between them moves.
void BenchWindow::BuildSplit() {
  split_.setOrientation(Qt::Vertical);
  split_.setChildrenCollapsible(false);
  split_.addWidget(&table_);
  split_.addWidget(&lower_);
  split_.setStretchFactor(0, 1);
  split_.setStretchFactor(1, 0);
}

void BenchWindow::BuildStatusBar() {
  notice_.setObjectName(QStringLiteral("notice"));
  statusBar()->addWidget(&notice_, 1);
}

void BenchWindow::ConnectControls() {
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
  connect(&clear_, &QPushButton::clicked, this, [this] { bench_->ClearUnplugged(); });
  connect(&table_, &BenchTable::RetryClicked, this,
          [this](const QByteArray& port) { bench_->Retry(port.toStdString()); });
  connect(&table_, &BenchTable::CancelClicked, this, &BenchWindow::CancelRow);
  connect(&table_, &BenchTable::SelectedPortChanged, this, &BenchWindow::ShowDetails);
  connect(&copy_, &QPushButton::clicked, this, &BenchWindow::Copy);
  connect(&save_, &QPushButton::clicked, this, &BenchWindow::Save);
  connect(&copyDetails_, &QPushButton::clicked, this, [this] {
    QApplication::clipboard()->setText(details_.toPlainText());
    notice_.setText(QStringLiteral("The details copied to the clipboard."));
  });
  connect(&traceFolder_, &QPushButton::clicked, this, [this] {
    if (!shownTrace_.isEmpty()) openFolder_(QFileInfo(shownTrace_).absolutePath());
  });
}

void BenchWindow::SetUpTimers() {
  refresh_.setSingleShot(true);
  refresh_.setInterval(100);
  connect(&refresh_, &QTimer::timeout, this, &BenchWindow::Refresh);
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, [this] { table_.Tick(bench_->Rows()); });
  closeTime_.setSingleShot(true);
  connect(&closeTime_, &QTimer::timeout, this, [this] {
    closed_ = true;
    close();
  });
}

std::unique_ptr<Bench> BenchWindow::MakeBench() {
  return std::make_unique<Bench>(
      [this](std::function<void()> call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); },
      [this] {
        // Many runs report many events a second: the table is drawn at most every 100 ms.
        if (!refresh_.isActive()) refresh_.start();
      },
      [this](const std::string& text) { notice_.setText(Q(text)); });
}

void BenchWindow::BuildHeader(QWidget* central, const BenchPreferences& remembered) {
  // One control per line so that it fits a small screen. What the command line gives wins over
  // what was remembered.
  auto* form = new QFormLayout(&header_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  ports_.setObjectName(QStringLiteral("ports"));
  ports_.setPlaceholderText(QStringLiteral("the logger's adapters"));
  ports_.setToolTip(QStringLiteral("Patterns of port names, separated by ';' (* any characters, ? one)"));
  ports_.setText(options_.patterns.empty() ? remembered.ports : Joined(options_.patterns));
  form->addRow(QStringLiteral("&Ports:"), &ports_);
  history_.setObjectName(QStringLiteral("history"));
  history_.setText(options_.historyFile               ? QString::fromStdString(*options_.historyFile)
                   : remembered.historyFile.isEmpty() ? DefaultHistoryFile()
                                                      : remembered.historyFile);
  browse_.setObjectName(QStringLiteral("browse"));
  browse_.setText(QStringLiteral("&Browse..."));
  auto* historyRow = new QHBoxLayout;
  historyRow->addWidget(&history_, 1);
  historyRow->addWidget(&browse_);
  auto* historyLabel = new QLabel(QStringLiteral("&History file:"), central);
  historyLabel->setBuddy(&history_);
  form->addRow(historyLabel, historyRow);
  repeats_.setObjectName(QStringLiteral("repeats"));
  repeats_.setRange(0, 99);
  repeats_.setValue(options_.maxRepeats ? *options_.maxRepeats : remembered.maxRepeats);
  repeats_.setToolTip(QStringLiteral("A run whose logger does not answer is asked again this many times, then it "
                                     "ends as failed with what to check."));
  auto* repeatsRow = new QHBoxLayout;
  repeatsRow->addWidget(&repeats_);
  repeatsRow->addWidget(new QLabel(QStringLiteral("times, then the run fails"), central), 1);
  auto* repeatsLabel = new QLabel(QStringLiteral("&Repeats when a logger does not answer:"), central);
  repeatsLabel->setBuddy(&repeats_);
  form->addRow(repeatsLabel, repeatsRow);
  clears_.setObjectName(QStringLiteral("clearsMeasurements"));
  clears_.setText(QStringLiteral("The update &clears the logger's measurements (mf:+)"));
  clears_.setChecked(ClearsMeasurements(options_.windowOptions).value_or(remembered.clearsMeasurements));
  form->addRow(QString(), &clears_);
  reprogram_.setObjectName(QStringLiteral("reprogram"));
  reprogram_.setText(QStringLiteral("Program &units that already run the newest firmware"));
  reprogram_.setToolTip(QStringLiteral("Unchecked, such a unit is left as it is and its row says "
                                       "\"Already up to date\"."));
  reprogram_.setChecked(options_.reprogram || remembered.reprogram);
  form->addRow(QString(), &reprogram_);
}

void BenchWindow::BuildDetails() {
  // The details of the selected row: every word of it without hovering or scrolling sideways.
  details_.setObjectName(QStringLiteral("details"));
  details_.setReadOnly(true);
  details_.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  details_.setPlaceholderText(QStringLiteral("Select a row to see what happened to its logger and what to do."));
  copyDetails_.setObjectName(QStringLiteral("copyDetails"));
  copyDetails_.setText(QStringLiteral("Copy &details"));
  traceFolder_.setObjectName(QStringLiteral("traceFolder"));
  traceFolder_.setText(QStringLiteral("Open trace &folder"));
  traceFolder_.setEnabled(false);
  auto* detailsLayout = new QHBoxLayout(&detailsPage_);
  detailsLayout->setContentsMargins(4, 4, 4, 4);
  detailsLayout->addWidget(&details_, 1);
  auto* detailsButtons = new QVBoxLayout;
  detailsButtons->addWidget(&copyDetails_);
  detailsButtons->addWidget(&traceFolder_);
  detailsButtons->addStretch(1);
  detailsLayout->addLayout(detailsButtons);
}

// The results since the bench started, with their Copy and Save buttons in the tabs' corner.
void BenchWindow::BuildResults() {
  results_.setObjectName(QStringLiteral("results"));
  results_.setColumnCount(cResultColumns);
  QStringList resultHeaders;
  for (const char* h : cResultHeaders) resultHeaders << QString::fromLatin1(h);
  results_.setHorizontalHeaderLabels(resultHeaders);
  results_.verticalHeader()->hide();
  results_.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  results_.verticalHeader()->setDefaultSectionSize(results_.fontMetrics().height() + 8);
  results_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  results_.setWordWrap(false);
  results_.setTextElideMode(Qt::ElideMiddle);
  results_.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  for (int c = 0; c < cResultColumns; ++c)
    results_.setColumnWidth(c, results_.fontMetrics().horizontalAdvance(QString::fromLatin1(cResultHeaders[c])) + 30);
  results_.horizontalHeader()->setStretchLastSection(true);

  copy_.setObjectName(QStringLiteral("copy"));
  copy_.setText(QStringLiteral("C&opy results"));
  save_.setObjectName(QStringLiteral("save"));
  save_.setText(QStringLiteral("Sa&ve results..."));
  save_.setToolTip(QStringLiteral("The results since the bench started as a CSV file (UTF-8, a header row)"));
  auto* buttons = new QHBoxLayout(&resultButtons_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(&copy_);
  buttons->addWidget(&save_);
}

// The details and the results as tabs under the table.
void BenchWindow::BuildLower() {
  BuildDetails();
  BuildResults();
  lower_.setObjectName(QStringLiteral("lower"));
  lower_.addTab(&detailsPage_, QStringLiteral("Details"));
  lower_.addTab(&results_, QStringLiteral("Results since the bench started"));
  lower_.setCornerWidget(&resultButtons_, Qt::TopRightCorner);
  // Room for the longest sentence wrapped on a small screen, the run's text and the trace.
  const int line = details_.fontMetrics().lineSpacing();
  details_.setMinimumHeight(line * 3 + 10);
  lower_.setMinimumHeight(lower_.tabBar()->sizeHint().height() + line * 3 + 20);
}

std::vector<QWidget*> BenchWindow::HeaderWidgets() {
  return {&ports_, &history_, &browse_, &repeats_, &clears_, &reprogram_, &start_, &counts_};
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
  // The lower part starts with room for about nine lines of details (the longest sentence wrapped,
  // the run's text, the DFU tool's lines, the trace); the table takes the rest.
  // On a small screen (or a large scale) it takes at most 40 % of the height, so that the table keeps
  // rows in view; the divider between them moves.
  const int lower = std::min(lower_.tabBar()->sizeHint().height() + details_.fontMetrics().lineSpacing() * 9 + 24,
                             split_.height() * 40 / 100);
  split_.setSizes({std::max(1, split_.height() - lower), lower});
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

BenchPreferences BenchWindow::Fields() const {
  return {ports_.text().trimmed(), history_.text().trimmed(), clears_.isChecked(), reprogram_.isChecked(),
          repeats_.value()};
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
  runs::StationSettings settings{
      .program = program_, .patterns = Patterns(), .run = RunOptions(clears, repeats_.value())};
  settings.run.historyFile = QDir::toNativeSeparators(history).toStdString();
  settings.run.plain = WithoutMf(options_.windowOptions);
  settings.run.plain.push_back(clears ? "mf:+" : "mf:-");
  settings.run.skipUpToDate = !reprogram_.isChecked();
  settings.tracesDir =
      options_.tracesDir ? *options_.tracesDir : QDir::toNativeSeparators(DefaultTracesFolder()).toStdString();
  settings.run.keepTraces = options_.keepTraces;
  if (const Status started = bench_->Start(settings); !started) {
    notice_.setText(Q(started.Reason()));
    return;
  }
  SaveBenchPreferences(Fields()); // what this watch runs with is what the next start offers
  QString summary =
      QStringLiteral("Watching ") +
      (settings.patterns.empty() ? QStringLiteral("the logger's adapters") : Joined(settings.patterns)) +
      QStringLiteral("; history %1; repeats %2; ").arg(history).arg(repeats_.value()) +
      (clears ? QStringLiteral("clears the measurements (mf:+); ") : QStringLiteral("keeps the measurements; ")) +
      (!settings.run.skipUpToDate ? QStringLiteral("programs up-to-date units too.")
                                  : QStringLiteral("leaves up-to-date units alone."));
  summary_.setText(summary);
  summary_.setToolTip(summary);
  cancelling_ = false;
  notice_.setText(QStringLiteral("Watching. Plug in the loggers."));
  Refresh(); // the fields locked at once, not a draw later
}

void BenchWindow::StopWatching() {
  if (!bench_->Watching()) return;
  std::size_t running = 0;
  std::size_t programming = 0;
  for (const auto& row : bench_->Rows())
    if (row.running) {
      ++running;
      if (row.stage != runs::RunStage::BeforeUnit) ++programming;
    }
  if (running > 0) {
    if (!dialogs_->Confirm(this, Q(StopQuestion(running, programming)))) return;
  }
  bench_->Stop();
  cancelling_ = bench_->Running() > 0;
  notice_.setText(cancelling_ ? QStringLiteral("Stopped watching; the runs are being cancelled.")
                              : QStringLiteral("Stopped watching."));
  Refresh();
}

void BenchWindow::CancelRow(const QByteArray& port) {
  const std::string name = port.toStdString();
  for (const auto& row : bench_->Rows())
    if (row.port == name && row.running) {
      if (const std::string question = CancelQuestion(row); !question.empty())
        if (!dialogs_->Confirm(this, Q(question))) return;
      bench_->Cancel(name);
      notice_.setText(QStringLiteral("Cancelling the run on %1.").arg(Q(name)));
      return;
    }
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

void BenchWindow::Save() {
  if (bench_->Results().empty()) {
    notice_.setText(QStringLiteral("No results to save yet."));
    return;
  }
  // Offered beside the history file, named for the day.
  const QString folder = QFileInfo(history_.text().trimmed()).absolutePath();
  const QString suggested =
      QDir(folder).filePath(QStringLiteral("bench-results-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
  const QString file =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save results"), QDir::toNativeSeparators(suggested),
                                   QStringLiteral("CSV files (*.csv);;All files (*)"));
  if (!file.isEmpty()) SaveResults(file);
}

bool BenchWindow::SaveResults(const QString& file) {
  QSaveFile out(file);
  const std::string csv = bench_->ResultsCsv();
  const bool saved = out.open(QIODevice::WriteOnly) &&
                     out.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) &&
                     out.commit();
  const std::size_t results = bench_->Results().size();
  if (saved) {
    notice_.setText(QStringLiteral("%1 saved to %2.")
                        .arg(results == 1 ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(results),
                             QDir::toNativeSeparators(file)));
  } else {
    notice_.setText(QStringLiteral("The results could not be saved to %1: %2")
                        .arg(QDir::toNativeSeparators(file), out.errorString()));
  }
  return saved;
}

void BenchWindow::SetFieldsEnabled(bool enabled) {
  ports_.setEnabled(enabled);
  history_.setEnabled(enabled);
  browse_.setEnabled(enabled);
  repeats_.setEnabled(enabled);
  clears_.setEnabled(enabled);
  reprogram_.setEnabled(enabled);
}

void BenchWindow::ShowDetails() {
  // The selected row; without one, the row that failed or was cancelled last.
  const std::vector<BenchRow>& rows = table_.Drawn();
  std::string port = table_.SelectedPort();
  const auto rowOf = [&rows](const std::string& p) -> const BenchRow* {
    for (const auto& r : rows)
      if (r.port == p) return &r;
    return nullptr;
  };
  if (port.empty()) {
    const auto& results = bench_->Results();
    for (auto r = results.rbegin(); r != results.rend() && port.empty(); ++r)
      if (Problem(r->state) && rowOf(r->port) != nullptr) port = r->port;
  }
  const BenchRow* row = port.empty() ? nullptr : rowOf(port);
  const QString text = row != nullptr ? Lines(DetailsText(*row)) : QString();
  if (details_.toPlainText() != text) details_.setPlainText(text);
  shownTrace_ = row != nullptr ? QString::fromStdString(row->trace) : QString();
  traceFolder_.setEnabled(!shownTrace_.isEmpty());
  traceFolder_.setToolTip(shownTrace_.isEmpty() ? QStringLiteral("No trace was kept of this run")
                                                : QFileInfo(shownTrace_).absolutePath());
  detailsPort_ = port;
}

void BenchWindow::AddResults() {
  const auto& results = bench_->Results();
  if (resultsShown_ >= results.size()) return;
  for (; resultsShown_ < results.size(); ++resultsShown_) {
    const BenchResult& r = results[resultsShown_];
    const int index = results_.rowCount();
    results_.insertRow(index);
    const std::string cells[cResultColumns] = {
        r.time,  r.port, r.serial, r.logger, r.unit, r.before, r.after, r.result, DurationSeconds(r.elapsed) + " s",
        r.advice};
    QString outcome = Q(r.result);
    if (!r.advice.empty()) outcome += QStringLiteral("\n\n") + Q(r.advice);
    for (int c = 0; c < cResultColumns; ++c) {
      auto* item = new QTableWidgetItem(Q(cells[c]));
      // The result and its advice show both, whichever of the two the pointer rests on.
      item->setToolTip(c == cResultText || c == cResultAdvice ? outcome : item->text());
      results_.setItem(index, c, item);
      const int wanted = std::min(cResultMaxWidth, results_.fontMetrics().horizontalAdvance(item->text()) + 14);
      if (c != cResultAdvice && wanted > results_.columnWidth(c)) results_.setColumnWidth(c, wanted);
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
  // While watching the fields give their room to the table.
  header_.setVisible(!watching);
  summary_.setVisible(watching);
}

void BenchWindow::Refresh() {
  const std::vector<BenchRow> rows = bench_->Rows();
  table_.Draw(rows, bench_->Watching());
  AddResults();
  ShowDetails();
  clear_.setEnabled(std::any_of(rows.begin(), rows.end(), [](const BenchRow& r) { return !r.present; }));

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
