#include "bench/BenchWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "bench/BenchPreferences.h"
#include "bench/RowTexts.h"
#include "bench/ShownText.h"
#include "options/StartupOptions.h"
#include "options/UpdateQuestion.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zol::bench {

namespace {

constexpr int cCloseWaitMs = 20000;
// The window's size where the screen has room for it.
constexpr int cWidth = 1600;
constexpr int cHeight = 900;

bool RunGoesOn(const runs::PortRow& row) { return row.running || runs::IsRunningState(row.state); }

bool Problem(runs::RowState state) {
  return state == runs::RowState::Failed || state == runs::RowState::Cancelled || state == runs::RowState::Unplugged;
}

} // namespace

BenchWindow::BenchWindow(BenchOptions options, std::string program, gui::IDialogs* dialogs, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), program_(std::move(program)),
      header_(options_, LoadBenchPreferences()), results_([this](const QString& text) { notice_.setText(text); }),
      dialogs_(dialogs != nullptr ? dialogs : &qtDialogs_),
      sessionEnd_(gui::MakeShutdownBlock([this] { return static_cast<std::uintptr_t>(winId()); })),
      openFolder_([](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }) {
  setWindowTitle(QStringLiteral("ZOL KE Bench"));
  BuildWidgets();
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
void BenchWindow::BuildWidgets() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(&header_.Fields());
  layout->addWidget(&header_.Summary());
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
  notice_.setTextFormat(Qt::PlainText); // it names ports and files: never read as markup
  statusBar()->addWidget(&notice_, 1);
}

void BenchWindow::ConnectControls() {
  connect(&start_, &QPushButton::clicked, this, [this] {
    if (bench_->Watching()) StopWatching();
    else StartWatching();
  });
  connect(&clear_, &QPushButton::clicked, this, [this] { bench_->ClearUnplugged(); });
  connect(&table_, &BenchTable::RetryClicked, this,
          [this](const QByteArray& port) { bench_->Retry(port.toStdString()); });
  connect(&table_, &BenchTable::CancelClicked, this, &BenchWindow::CancelRow);
  connect(&table_, &BenchTable::SelectedPortChanged, this, &BenchWindow::ShowDetails);
  connect(&results_.CopyButton(), &QPushButton::clicked, this, [this] { results_.Copy(*bench_); });
  connect(&results_.SaveButton(), &QPushButton::clicked, this, [this] {
    // Offered beside the history file.
    results_.Save(*bench_, QFileInfo(header_.HistoryFile()).absolutePath(), this);
  });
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

// The details and the results as tabs under the table, the results' Copy and Save in the tabs'
// corner.
void BenchWindow::BuildLower() {
  BuildDetails();
  lower_.setObjectName(QStringLiteral("lower"));
  lower_.addTab(&detailsPage_, QStringLiteral("Details"));
  lower_.addTab(&results_.Table(), QStringLiteral("Results since the bench started"));
  lower_.setCornerWidget(&results_.Buttons(), Qt::TopRightCorner);
  // Room for the longest sentence wrapped on a small screen, the run's text and the trace.
  const int line = details_.fontMetrics().lineSpacing();
  details_.setMinimumHeight(line * 3 + 10);
  lower_.setMinimumHeight(lower_.tabBar()->sizeHint().height() + line * 3 + 20);
}

std::vector<QWidget*> BenchWindow::HeaderWidgets() {
  std::vector<QWidget*> widgets = header_.Widgets();
  widgets.insert(widgets.end(), {&start_, &counts_});
  return widgets;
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

void BenchWindow::StartWatching() {
  if (bench_->Watching() || closing_) return;
  if (!options_.yes) {
    if (const auto question = UpdateQuestion(header_.ClearsMeasurements(), IsIntern() ? 1 : 0)) {
      if (!dialogs_->Confirm(this, QString::fromStdString(*question))) return;
    }
  }
  const QString history = header_.HistoryFile();
  if (history.isEmpty()) {
    notice_.setText(QStringLiteral("Give a history file: every run appends its line to it."));
    return;
  }
  QDir().mkpath(QFileInfo(history).absolutePath());
  if (const Status started = bench_->Start(header_.Settings(program_, options_)); !started) {
    notice_.setText(Q(started.Reason()));
    return;
  }
  SaveBenchPreferences(header_.Preferences()); // what this watch runs with is what the next start offers
  header_.Summarise();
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

bool BenchWindow::SaveResults(const QString& file) { return results_.SaveTo(*bench_, file); }

void BenchWindow::ShowDetails() {
  // The selected row; without one, the row that failed or was cancelled last.
  const std::vector<runs::PortRow>& rows = table_.Drawn();
  std::string port = table_.SelectedPort();
  const auto rowOf = [&rows](const std::string& p) -> const runs::PortRow* {
    for (const auto& r : rows)
      if (r.port == p) return &r;
    return nullptr;
  };
  if (port.empty()) {
    const auto& results = bench_->Results();
    for (auto r = results.rbegin(); r != results.rend() && port.empty(); ++r)
      if (Problem(r->row.state) && rowOf(r->row.port) != nullptr) port = r->row.port;
  }
  const runs::PortRow* row = port.empty() ? nullptr : rowOf(port);
  const QString text = row != nullptr ? Lines(DetailsText(*row)) : QString();
  if (details_.toPlainText() != text) details_.setPlainText(text);
  shownTrace_ = row != nullptr ? QString::fromStdString(row->trace) : QString();
  traceFolder_.setEnabled(!shownTrace_.isEmpty());
  traceFolder_.setToolTip(shownTrace_.isEmpty() ? QStringLiteral("No trace was kept of this run")
                                                : QFileInfo(shownTrace_).absolutePath());
}

void BenchWindow::ShowHeader(const runs::StationCounts& counts, bool watching) {
  if (drawnCounts_ == counts && drawnWatching_ == watching) return;
  drawnCounts_ = counts;
  drawnWatching_ = watching;
  counts_.setText(Q(CountsText(counts)));
  start_.setText(watching ? QStringLiteral("S&top watching") : QStringLiteral("&Start watching"));
  start_.setEnabled(!closing_ && (watching || counts.running == 0));
  header_.SetEnabled(!watching && counts.running == 0 && !closing_);
  // While watching the fields give their room to the table.
  header_.ShowWatching(watching);
}

void BenchWindow::Refresh() {
  const std::vector<runs::PortRow> rows = bench_->Rows();
  table_.Draw(rows, bench_->Watching());
  results_.Add(bench_->Results());
  ShowDetails();
  clear_.setEnabled(std::any_of(rows.begin(), rows.end(), [](const runs::PortRow& r) { return !r.present; }));

  const runs::StationCounts counts = bench_->Counts();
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
