/*
 * Shows a Bench in a window and drives it: the fields become BenchSettings when watching starts,
 * and each change the bench reports arms a short timer whose Refresh redraws the tables, the
 * counts and the controls from the bench's current data. Calls from the bench's threads arrive as
 * queued events on the window's thread. Refresh also tells sessionEnd_ whether runs are going and
 * completes a pending close. Closing goes through three flags: closing_ while runs are being
 * cancelled, closed_ once the window may go, and ended_ when Closed has been emitted.
 */
#include "bench/BenchWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "presenter/Presenter.h"
#include "presenter/StartupOptions.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zol::bench {

namespace {

// The values are the table's column numbers, so cHeaders must keep the same order; cColumns is the
// count and has to stay last.
enum Column { cPort, cSerial, cState, cProgress, cLogger, cUnit, cBefore, cAfter, cElapsed, cRetry, cColumns };
const char* const cHeaders[cColumns] = {"Port",   "USB serial", "State", "Progress", "Logger",
                                        "Unit",   "Before",     "After", "Elapsed",  ""};
// The cells array in AddResults must follow this order.
const char* const cResultHeaders[] = {"Time", "Port", "Serial", "Logger", "Before", "After", "Result"};

// Twice the 10 s stop timeout that the bench gets by default.
constexpr int cCloseWaitMs = 20000;

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool ClearsMeasurements(const std::vector<std::string>& windowOptions) {
  std::vector<std::string> args{"zol-ke-bench"};
  args.insert(args.end(), windowOptions.begin(), windowOptions.end());
  return EvaluateStartupOptions(false, args).gbClearsMeasurements;
}

// The window options without any mf: (the check box decides it).
std::vector<std::string> WithoutMf(const std::vector<std::string>& windowOptions) {
  // Drops "mf:+", "MF:-" and anything else with that prefix, and keeps the others in their order;
  // StartWatching then adds exactly one mf: option.
  std::vector<std::string> kept;
  for (const auto& o : windowOptions)
    if (!(o.size() >= 3 && (o[0] == 'm' || o[0] == 'M') && (o[1] == 'f' || o[1] == 'F') && o[2] == ':'))
      kept.push_back(o);
  return kept;
}

QColor Background(RowState state) {
  switch (state) {
  case RowState::Done:
    return QColor(0xc8, 0xef, 0xc8);
  case RowState::Failed:
  case RowState::Unplugged:
    return QColor(0xf6, 0xc6, 0xc6);
  case RowState::Cancelled:
    return QColor(0xf2, 0xe6, 0xb8);
  default:
    // An invalid colour stands for no background; FillRow turns it into an empty brush, which also
    // clears the colour of an earlier state.
    return {};
  }
}

QIcon StateIcon(const QStyle& style, RowState state) {
  switch (state) {
  case RowState::Done:
    return style.standardIcon(QStyle::SP_DialogApplyButton);
  case RowState::Failed:
  case RowState::Unplugged:
    return style.standardIcon(QStyle::SP_MessageBoxCritical);
  case RowState::Cancelled:
    return style.standardIcon(QStyle::SP_MessageBoxWarning);
  default:
    return style.standardIcon(QStyle::SP_BrowserReload);
  }
}

} // namespace

QString BenchWindow::DefaultHistoryFile() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir::toNativeSeparators(data + QStringLiteral("/Quendaro/zol-ke-bench/bench-history.jsonl"));
}

// Without dialogs given, the window uses its own. Given ones are only pointed to and must live as
// long as the window may ask a question.
BenchWindow::BenchWindow(BenchOptions options, std::string program, app::IDialogs* dialogs, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), program_(std::move(program)),
      dialogs_(dialogs != nullptr ? dialogs : &qtDialogs_),
      sessionEnd_(app::MakeShutdownBlock([this] { return static_cast<std::uintptr_t>(winId()); })) {
  setWindowTitle(QStringLiteral("ZOL KE Bench"));
  // Member widgets get a parent through the layouts as well. They are destroyed before the QWidget
  // base deletes its children and leave their parent then, so nothing is deleted twice.
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // The header: what is watched and how, and the counts.
  auto* form = new QFormLayout;
  ports_.setObjectName(QStringLiteral("ports"));
  ports_.setPlaceholderText(QStringLiteral("the logger's adapters"));
  ports_.setToolTip(QStringLiteral("Patterns of port names, separated by ';' (* any characters, ? one)"));
  std::string joined;
  // Two patterns show as "COM3; COM4"; Patterns splits at the semicolon and trims, which gives the
  // same list back.
  for (const auto& p : options_.patterns) joined += (joined.empty() ? "" : "; ") + p;
  ports_.setText(Q(joined));
  form->addRow(QStringLiteral("&Ports:"), &ports_);
  history_.setObjectName(QStringLiteral("history"));
  history_.setText(options_.historyFile ? Q(*options_.historyFile) : DefaultHistoryFile());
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
  layout->addLayout(form);

  auto* controls = new QHBoxLayout;
  start_.setObjectName(QStringLiteral("start"));
  start_.setText(QStringLiteral("&Start watching"));
  controls->addWidget(&start_);
  counts_.setObjectName(QStringLiteral("counts"));
  controls->addWidget(&counts_, 1);
  layout->addLayout(controls);

  table_.setObjectName(QStringLiteral("table"));
  // The columns must exist before the labels are set, since labels beyond the column count are
  // ignored.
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
  table_.horizontalHeader()->setMaximumSectionSize(240);
  // This sets the mode of all columns, so the calls for single columns have to come after it.
  table_.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The state with its reason gets the room; the row scrolls sideways before it is squeezed.
  table_.horizontalHeader()->setSectionResizeMode(cState, QHeaderView::Interactive);
  table_.setColumnWidth(cState, 330);
  table_.horizontalHeader()->setSectionResizeMode(cProgress, QHeaderView::Fixed);
  table_.setColumnWidth(cProgress, 120);
  table_.horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(&table_, 3);

  auto* resultsHeader = new QHBoxLayout;
  resultsHeader->addWidget(new QLabel(QStringLiteral("Results since the bench started:"), central), 1);
  copy_.setObjectName(QStringLiteral("copy"));
  copy_.setText(QStringLiteral("C&opy results"));
  resultsHeader->addWidget(&copy_);
  layout->addLayout(resultsHeader);
  results_.setObjectName(QStringLiteral("results"));
  results_.setColumnCount(static_cast<int>(std::size(cResultHeaders)));
  QStringList resultHeaders;
  for (const char* h : cResultHeaders) resultHeaders << QString::fromLatin1(h);
  results_.setHorizontalHeaderLabels(resultHeaders);
  results_.verticalHeader()->hide();
  results_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  results_.setWordWrap(false);
  results_.setTextElideMode(Qt::ElideMiddle);
  results_.horizontalHeader()->setMaximumSectionSize(320);
  results_.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  results_.horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(&results_, 2);
  setCentralWidget(central);
  notice_.setObjectName(QStringLiteral("notice"));
  statusBar()->addWidget(&notice_, 1);
  resize(1240, 620);

  connect(&start_, &QPushButton::clicked, this, [this] {
    if (bench_->Watching()) StopWatching();
    else StartWatching();
  });
  connect(&browse_, &QPushButton::clicked, this, [this] {
    // The file is appended to, not replaced, so choosing an existing one asks no overwrite
    // question.
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("History file"), history_.text(),
                                                      QStringLiteral("History (*.jsonl);;All files (*)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty()) history_.setText(QDir::toNativeSeparators(file));
  });
  connect(&copy_, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(Q(bench_->ResultsText())); });
  refresh_.setSingleShot(true);
  // The first change arms the timer and later ones leave it running; restarting it at every event
  // would put off the redraw for as long as events keep coming.
  refresh_.setInterval(100);
  connect(&refresh_, &QTimer::timeout, this, &BenchWindow::Refresh);
  // The elapsed times grow without any event from a run, so a second timer redraws them while runs
  // are going.
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, &BenchWindow::Refresh);
  closeTime_.setSingleShot(true);
  // The wait for cancelled runs is over: the window closes although some may still be going.
  // closed_ is set first so that closeEvent lets it through.
  connect(&closeTime_, &QTimer::timeout, this, [this] {
    closed_ = true;
    close();
  });

  // Created after the widgets and timers, which its callbacks use. Qt drops calls still queued for
  // a window that has been destroyed.
  bench_ = std::make_unique<Bench>(
      [this](std::function<void()> call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); },
      [this] {
        // Many runs report many events a second: the table is drawn at most every 100 ms.
        if (!refresh_.isActive()) refresh_.start();
      },
      [this](const std::string& text) { notice_.setText(Q(text)); });
  Refresh();
  // Queued, so that a question or an error appears only after the constructor has finished and
  // events are being handled.
  if (options_.start) QMetaObject::invokeMethod(this, &BenchWindow::StartWatching, Qt::QueuedConnection);
}

BenchWindow::~BenchWindow() = default;

std::vector<std::string> BenchWindow::Patterns() const {
  std::vector<std::string> patterns;
  // Text such as " COM3 ; ;COM4" gives COM3 and COM4. An empty field gives no pattern, which means
  // the logger ports of the port list.
  for (const QString& p : ports_.text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
    if (const QString t = p.trimmed(); !t.isEmpty()) patterns.push_back(t.toStdString());
  return patterns;
}

void BenchWindow::StartWatching() {
  // Start may also come from the queued call of the constructor, when the window could already be
  // closing.
  if (bench_->Watching() || closing_) return;
  const bool clears = clears_.isChecked();
  if (!options_.yes) {
    if (const auto question = UpdateQuestion(clears, IsIntern() ? 1 : 0)) {
      if (!dialogs_->Confirm(this, Q(*question))) return;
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
  // At this point a ticked box has been through the question or --yes was given, so the child gets
  // --yes for it. With the box clear it gets none.
  settings.runOptions = RunOptions(options_, clears);
  settings.windowOptions = WithoutMf(options_.windowOptions);
  // The check box wins over the command line: "cc:- mf:+" with the box cleared becomes "cc:-
  // mf:-".
  settings.windowOptions.push_back(clears ? "mf:+" : "mf:-");
  if (const auto error = bench_->Start(settings)) {
    notice_.setText(Q(*error));
    return;
  }
  notice_.setText(QStringLiteral("Watching. Plug in the loggers."));
}

void BenchWindow::StopWatching() {
  bench_->Stop();
  // Stop only asks the runs to end; they are still counted until their end has come back through
  // the bench.
  if (bench_->Running() > 0) notice_.setText(QStringLiteral("Stopped watching; the runs are being cancelled."));
  else notice_.setText(QStringLiteral("Stopped watching."));
}

void BenchWindow::SetFieldsEnabled(bool enabled) {
  ports_.setEnabled(enabled);
  history_.setEnabled(enabled);
  browse_.setEnabled(enabled);
  clears_.setEnabled(enabled);
}

// Cells are reused by position, and position 2 may show another port at the next redraw. Therefore
// everything that depends on the row is set or removed each time, including colour, bar and
// button.
void BenchWindow::FillRow(int index, const BenchRow& row) {
  const QColor background = Background(row.state);
  const auto set = [&](int column, const std::string& text) {
    QTableWidgetItem* item = table_.item(index, column);
    if (item == nullptr) {
      item = new QTableWidgetItem;
      table_.setItem(index, column, item);
    }
    item->setText(Q(text));
    item->setToolTip(Q(text));
    item->setBackground(background.isValid() ? QBrush(background) : QBrush());
    return item;
  };
  set(cPort, row.port);
  set(cProgress, std::string()); // the bar and the button are widgets over these; the items give the row its colour
  set(cRetry, std::string());
  set(cSerial, row.serial);
  QTableWidgetItem* state = set(cState, StateText(row));
  // A new icon is a change of the cell even when it is the same picture: set it when the state changes.
  const int stateCode = static_cast<int>(row.state) + 1;
  // A new item holds no data, which reads as 0, and WaitingForLogger is 0 too. The code is
  // therefore the state plus one; otherwise a first row in that state would get no icon.
  if (state->data(Qt::UserRole).toInt() != stateCode) {
    state->setIcon(StateIcon(*style(), row.state));
    state->setData(Qt::UserRole, stateCode);
  }
  set(cLogger, row.logger);
  set(cUnit, row.unit);
  set(cBefore, row.before);
  set(cAfter, row.after);
  set(cElapsed, ElapsedText(row.elapsed));

  // The view shows every cell widget it has: a bar or a button that is not wanted is taken away.
  const bool showBar = row.state == RowState::Updating || row.state == RowState::Done || row.percent > 0;
  auto* bar = qobject_cast<QProgressBar*>(table_.cellWidget(index, cProgress));
  if (!showBar) {
    if (bar != nullptr) table_.removeCellWidget(index, cProgress);
  } else {
    if (bar == nullptr) {
      bar = new QProgressBar;
      bar->setRange(0, 100);
      table_.setCellWidget(index, cProgress, bar);
    }
    // A finished update shows a full bar even if the last reported percentage was lower, and other
    // values are held within 0 to 100.
    bar->setValue(row.state == RowState::Done ? 100 : std::clamp(row.percent, 0, 100));
  }

  auto* retry = qobject_cast<QPushButton*>(table_.cellWidget(index, cRetry));
  if (!row.retry) {
    if (retry != nullptr) table_.removeCellWidget(index, cRetry);
    return;
  }
  if (retry == nullptr) {
    retry = new QPushButton(QStringLiteral("Retry"));
    table_.setCellWidget(index, cRetry, retry);
  }
  // Removes the handler of the previous redraw. Otherwise handlers would pile up, and one click
  // would call Retry several times, possibly for a port this row showed earlier.
  retry->disconnect();
  connect(retry, &QPushButton::clicked, this, [this, port = row.port] { bench_->Retry(port); });
}

void BenchWindow::AddResults() {
  const auto& results = bench_->Results();
  // Results are only ever added at the end, so resultsShown_ is the index of the first one not yet
  // in the table: with 5 shown and 7 present, two rows are added.
  for (; resultsShown_ < results.size(); ++resultsShown_) {
    const BenchResult& r = results[resultsShown_];
    const int index = results_.rowCount();
    results_.insertRow(index);
    const std::string cells[] = {r.time, r.port, r.serial, r.logger, r.before, r.after, r.result};
    for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) {
      auto* item = new QTableWidgetItem(Q(cells[c]));
      item->setToolTip(item->text());
      results_.setItem(index, c, item);
    }
  }
  if (!results.empty()) results_.scrollToBottom();
}

void BenchWindow::Refresh() {
  const std::vector<BenchRow> rows = bench_->Rows();
  // Shrinking the table also deletes the items, bars and buttons of the rows cut off.
  table_.setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) FillRow(i, rows[static_cast<std::size_t>(i)]);
  AddResults();

  const BenchCounts counts = bench_->Counts();
  counts_.setText(Q(CountsText(counts)));
  const bool watching = bench_->Watching();
  start_.setText(watching ? QStringLiteral("S&top watching") : QStringLiteral("&Start watching"));
  // After a stop the button stays disabled until the cancelled runs have ended, because
  // Bench::Start would refuse until then.
  start_.setEnabled(!closing_ && (watching || counts.running == 0));
  SetFieldsEnabled(!watching && counts.running == 0 && !closing_);

  std::string running;
  for (const auto& row : rows)
    if (Running(row.state)) running += (running.empty() ? "" : ", ") + row.port;
  sessionEnd_.SetRunning(counts.running > 0, running);
  // Starting an active timer begins its interval anew, and redraws every 100 ms would then keep
  // the one-second tick from firing.
  if (counts.running > 0 && !tick_.isActive()) tick_.start();
  if (counts.running == 0) tick_.stop();
  // The end of the last run reaches this line through the bench's change callback, which is how a
  // waiting close goes through.
  if (closing_) CloseWhenEnded();
}

void BenchWindow::CloseWhenEnded() {
  if (bench_->Running() > 0 || closed_) return;
  closed_ = true;
  close();
}

void BenchWindow::EndWithoutQuestion() {
  if (closed_) return;
  // Set before the runs are cancelled, so that Refresh keeps the controls disabled and closes the
  // window as soon as no run is left.
  closing_ = true;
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

// With runs still going, the first attempt asks, refuses the event and starts cancelling; further
// attempts are refused without a question. The window then closes from CloseWhenEnded or
// closeTime_, whichever comes first, both of which set closed_ beforehand.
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
    // No run is going, but the port watch may be; stopping it here keeps new runs from starting
    // behind a closed window.
    bench_->Stop();
    closed_ = true;
  }
  closeTime_.stop();
  QMainWindow::closeEvent(event);
  // A further close event may arrive after the window has closed; Closed is still emitted once.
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
  // The event type is compared first, since the message is a MSG only for that type. Returning
  // true keeps Qt from handling the message itself.
  if (eventType == "windows_generic_MSG" && app::AnswerSessionEnd(sessionEnd_, msg->message, answer)) {
    *result = answer;
    return true;
  }
  return QMainWindow::nativeEvent(eventType, message, result);
}
#endif

} // namespace zol::bench
