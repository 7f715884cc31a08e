#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "app/InternSetting.h"
#include "gui/UserDataFiles.h"
#include "app/OverviewWindow.h"
#include "app/PortChangeNotifier.h"
#include "app/ReportWindow.h"
#include "app/WindowFrame.h"
#include "comm/Notifications.h"
#include "comm/SerialPortList.h"
#include "comm/SharedOptions.h"
#include "platform/Path.h"
#include "firmware/HeaderFile.h"
#include "options/StartupOptions.h"
#include "options/UpdateQuestion.h"
#include "runs/IsoTime.h"
#include "runs/PortIdentity.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zol::app {

namespace {

// Geometry of the upper panel (pixels).
constexpr int cPanelWidth = 400;
constexpr int cMargin = 8;
constexpr int cGap = 8;
constexpr int cFieldLeft = 80;
constexpr int cCloseWidth = 150;
constexpr int cMinButtonHeight = 28;
constexpr int cProgressHeight = 20;
// How long the status bar shows that the history file could not be written.
constexpr int cHistoryFailureShownMs = 20000;

std::vector<std::string> DefaultPorts() {
  std::vector<std::string> list;
  GetSerialPorts(list);
  return list;
}

std::vector<std::string> ApplicationArguments() {
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
  return args;
}

} // namespace

TfrmMain::TfrmMain(MainWindowDeps deps)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FDialogs(deps.dialogs != nullptr ? deps.dialogs : &FQtDialogs),
      FListPorts(deps.listPorts ? std::move(deps.listPorts) : std::function<std::vector<std::string>()>(DefaultPorts)),
      FEnv(deps.env), FTarget([this](std::int32_t code, std::int32_t value) { OnWorkerNotification(code, value); }),
      FPresenter(*this, [this](std::int32_t cmd, const std::string& port) { StartWorker(cmd, port); }), FPanel(this),
      FLblPort(&FPanel), FCbxPort(&FPanel), FProgress(&FPanel), FBtnProg(&FPanel), FBtnFile(&FPanel),
      FBtnClose(&FPanel), FBtnCancel(&FPanel), FChkReadInfoOnly(&FPanel), FLblStatus(this),
      FTaskbar(deps.taskbarButton ? deps.taskbarButton()
                                  : MakeTaskbarButton([this] { return static_cast<std::uintptr_t>(winId()); })) {
  setObjectName(QStringLiteral("frmMain"));
  FHistoryFile = deps.historyFile ? *deps.historyFile : gui::BenchHistoryFile().toStdString();
  WatchWorkers();
  BuildControls();
  const bool intern = deps.isIntern ? deps.isIntern() : ReadInternSetting();
  FormCreate(deps.args ? *deps.args : ApplicationArguments(), intern);

#ifndef _WIN32
  // Windows broadcasts port arrival and removal to every top-level window (nativeEvent below);
  // elsewhere the watcher reports them.
  if (deps.watchPorts) {
    FPortNotifier = std::make_unique<PortChangeNotifier>(FListPorts);
    connect(FPortNotifier.get(), &PortChangeNotifier::PortDeviceChanged, this, &TfrmMain::WMDeviceChange);
  }
#else
  static_cast<void>(deps.watchPorts);
#endif
}

TfrmMain::~TfrmMain() {
  if (FBusyCursor) QApplication::restoreOverrideCursor();
  // The panel and the status field are members of this object; hand them back from the window's
  // layouts before the members go.
  statusBar()->removeWidget(&FLblStatus);
  takeCentralWidget();
}

void TfrmMain::BuildControls() {
  FLblPort.setObjectName(QStringLiteral("lblPort"));
  FLblPort.setText(QStringLiteral("Comport:"));
  FCbxPort.setObjectName(QStringLiteral("cbxPort"));
  FCbxPort.setEditable(true);
  FCbxPort.setInsertPolicy(QComboBox::NoInsert);
  FLblPort.setBuddy(&FCbxPort);
  FProgress.setObjectName(QStringLiteral("ProgressBar1"));
  FProgress.setRange(0, 100);
  FProgress.setValue(0);
  FBarFormat = FProgress.format();
  FBarAlignment = FProgress.alignment();
  FNoteTimer.setInterval(250);
  connect(&FNoteTimer, &QTimer::timeout, this, &TfrmMain::ShowProgressNote);
  FBtnProg.setObjectName(QStringLiteral("btnProg"));
  FBtnProg.setText(QStringLiteral("Update"));
  FBtnFile.setObjectName(QStringLiteral("btnFile"));
  FBtnFile.setText(QStringLiteral("File"));
  FBtnClose.setObjectName(QStringLiteral("btnClose"));
  FBtnClose.setText(QStringLiteral("Close"));
  FBtnCancel.setObjectName(QStringLiteral("btnCancel"));
  FBtnCancel.setText(QStringLiteral("Cancel"));
  FChkReadInfoOnly.setObjectName(QStringLiteral("chkReadInfoOnly"));
  FChkReadInfoOnly.setText(QStringLiteral("Read info only"));
  FLblStatus.setObjectName(QStringLiteral("StatusBar1"));
  FLblStatus.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FLblStatus.setMinimumWidth(1);

  connect(&FBtnProg, &QPushButton::clicked, this, &TfrmMain::btnProgClick);
  connect(&FBtnFile, &QPushButton::clicked, this, &TfrmMain::btnFileClick);
  connect(&FBtnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
  connect(&FBtnCancel, &QPushButton::clicked, this, &TfrmMain::btnCancelClick);

  FMenInfo = menuBar()->addMenu(QStringLiteral("Info"));
  FMenInfo->setObjectName(QStringLiteral("menInfo"));
  FMenInfoFirmware = FMenInfo->addAction(QStringLiteral("Firmware"));
  FMenInfoFirmware->setObjectName(QStringLiteral("menInfoFirmware"));
  FMenInfoFile = FMenInfo->addAction(QStringLiteral("File version"));
  FMenInfoFile->setObjectName(QStringLiteral("menInfoFile"));
  connect(FMenInfoFirmware, &QAction::triggered, this, &TfrmMain::menInfoFirmwareClick);
  connect(FMenInfoFile, &QAction::triggered, this, &TfrmMain::menInfoFileClick);

  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(&FLblStatus, 1);
  // A passing message (the history file could not be written) is its own hint while it is shown;
  // then the status text is again.
  connect(statusBar(), &QStatusBar::messageChanged, this,
          [this](const QString& message) { statusBar()->setToolTip(message.isEmpty() ? FLblStatus.text() : message); });
  setCentralWidget(&FPanel);
}

// Places the panel's controls from top to bottom and sizes the panel.
void TfrmMain::PlaceButtons(bool fileFunctions) {
  const int innerWidth = cPanelWidth - 2 * cMargin;
  const int fieldHeight = std::max(FCbxPort.sizeHint().height(), FLblPort.sizeHint().height());
  int y = cMargin;
  FLblPort.setGeometry(cMargin, y, cFieldLeft - cMargin - cGap / 2, fieldHeight);
  FCbxPort.setGeometry(cFieldLeft, y, cPanelWidth - cMargin - cFieldLeft, fieldHeight);
  y += fieldHeight + cGap;
  FProgress.setGeometry(cMargin, y, innerWidth, cProgressHeight);
  y += cProgressHeight + cGap;

  const int buttonHeight = std::max(cMinButtonHeight, FBtnClose.sizeHint().height());
  const QRect closeRect(cPanelWidth - cMargin - cCloseWidth, y, cCloseWidth, buttonHeight);
  FBtnClose.setGeometry(closeRect);
  FBtnCancel.setGeometry(closeRect); // same place and size as Close
  if (fileFunctions) {
    // Update and File share the width of one Close button, File 8 pixels right of Update.
    FBtnProg.setGeometry(cMargin, y, cCloseWidth / 2, buttonHeight);
    FBtnFile.setGeometry(FBtnProg.geometry().right() + 1 + cGap, y, cCloseWidth / 2, buttonHeight);
  } else {
    FBtnProg.setGeometry(cMargin, y, cCloseWidth, buttonHeight);
  }
  y += buttonHeight;
  // The check box takes its row only where it is offered (internal mode).
  if (!FChkReadInfoOnly.isHidden()) {
    y += cGap;
    FChkReadInfoOnly.setGeometry(cMargin, y, innerWidth, FChkReadInfoOnly.sizeHint().height());
    y += FChkReadInfoOnly.sizeHint().height();
  }
  y += cMargin;
  FPanel.setFixedSize(cPanelWidth, y);
}

void TfrmMain::FormCreate(const std::vector<std::string>& args, bool intern) {
  // 1. Caption.
  setWindowTitle(QString::fromLatin1(cAppCaption));
  // 2. The confirmation boxes use the fixed English texts of gui::QtDialogs.
  // 3. The open-file dialog starts in the program's folder.
  FOpenDir = QCoreApplication::applicationDirPath();
  // 4., 5. Internal mode and the check box it unlocks.
  FChkReadInfoOnly.setChecked(false);
  FChkReadInfoOnly.setVisible(ReadInfoOnlyOffered(intern));
  // 6.-8. Command-line options.
  ApplyStartupOptions(EvaluateStartupOptions(intern, args));
  // 9. File functions.
  const bool fileFunctions = FileFunctionsOffered();
  FMenInfoFile->setVisible(fileFunctions);
  FBtnFile.setVisible(fileFunctions);
  PlaceButtons(fileFunctions);
  // 10. Client area: the upper panel and the status bar, nothing under the panel.
  const int menuHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
  setFixedSize(cPanelWidth, menuHeight + FPanel.height() + statusBar()->sizeHint().height());
  // 11. Port list, first entry selected.
  FillPortList();
  if (FCbxPort.count() > 0) FCbxPort.setCurrentIndex(0);
  // 12. Status text.
  SetStatus(StartupStatus(gbClearsMeasurements));
  // 13. Idle state; this also sets the application title.
  FPresenter.ResetControls();
  CentreOnScreen();
  // A port can be typed as soon as the window is there.
  FCbxPort.setFocus();
}

void TfrmMain::CentreOnScreen() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TfrmMain::FillPortList() {
  FCbxPort.clear();
  for (const auto& name : FListPorts()) FCbxPort.addItem(QString::fromStdString(name));
}

void TfrmMain::SetReportWindow(TfrmProtocol* report) { FReport = report; }
void TfrmMain::SetOverviewWindow(TfrmInfo* info) { FInfo = info; }

// ---- buttons and menu ---------------------------------------------------------------------------

void TfrmMain::btnProgClick() {
  if (FPresenter.IsRunning()) return;
  if (const auto question = UpdateQuestion(gbClearsMeasurements, giInternLevel)) {
    if (!FDialogs->Confirm(this, QString::fromStdString(*question))) return;
  }
  FPresenter.StartUpdate(std::nullopt);
}

void TfrmMain::btnFileClick() {
  if (FPresenter.IsRunning()) return;
  const QString file = FDialogs->OpenFile(this, FOpenDir);
  if (file.isEmpty()) return;
  FPresenter.StartUpdate(file.toStdString());
}

void TfrmMain::btnCancelClick() { FPresenter.Cancel(); }

void TfrmMain::btnCloseClick() { close(); }

void TfrmMain::menInfoFirmwareClick() {
  if (FInfo == nullptr) return;
  const QRect frame = OuterGeometry(*this);
  FInfo->Execute(frame.left(), frame.top(), width() * 3 / 2, frame.height());
}

void TfrmMain::menInfoFileClick() {
  if (FPresenter.IsRunning()) return; // entry 0 must not change under a worker
  const QString file = FDialogs->OpenFile(this, FOpenDir);
  if (file.isEmpty() || !QFileInfo::exists(file)) return;
  try {
    LoadFileHeader(platform::PathFromUtf8(file.toStdString()));
  } catch (const std::exception& e) {
    FDialogs->Error(this, QString::fromStdString(FAppTitle), QString::fromStdString(e.what()));
    return;
  }
  menInfoFirmwareClick();
}

// ---- port list ----------------------------------------------------------------------------------

void TfrmMain::WMDeviceChange() {
  const QString text = FCbxPort.currentText();
  const QSignalBlocker block(FCbxPort);
  FillPortList();
  FCbxPort.setCurrentIndex(-1);
  FCbxPort.setEditText(text);
  if (QGuiApplication::applicationState() == Qt::ApplicationActive && FCbxPort.isEnabled()) {
    if (FCbxPort.view() != nullptr && FCbxPort.view()->isVisible()) FCbxPort.hidePopup();
    FCbxPort.update();
    FCbxPort.showPopup();
  }
}

#ifdef _WIN32
bool TfrmMain::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  const auto* msg = static_cast<const MSG*>(message);
  // During a run the session end is refused (see SessionEnd.h); idle, Qt answers as usual.
  std::intptr_t answer = 0;
  if (eventType == "windows_generic_MSG" && gui::AnswerSessionEnd(FSessionEnd, msg->message, answer)) {
    *result = answer;
    return true;
  }
  if (eventType == "windows_generic_MSG" && msg->message == WM_DEVICECHANGE &&
      IsPortDeviceChange(static_cast<std::uintptr_t>(msg->wParam), static_cast<std::intptr_t>(msg->lParam)))
    WMDeviceChange();
  return QMainWindow::nativeEvent(eventType, message, result);
}
#endif

// ---- window events ------------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (FPresenter.IsRunning()) {
    if (!FDialogs->Confirm(this, QString::fromLatin1(cCloseQuestion))) {
      event->ignore();
      return;
    }
    FRunAbandoned = true;
    RecordAbandonedRun();
  }
  QMainWindow::closeEvent(event);
  emit Closed();
}

void TfrmMain::EndWithoutQuestion() {
  if (FPresenter.IsRunning()) {
    FPresenter.Cancel();
    FRunAbandoned = true;
    RecordAbandonedRun();
  }
  emit Closed();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The frame is known only once the window is on the screen: centre it again with it.
  if (!FCentred) {
    FCentred = true;
    CentreOnScreen();
  }
}

void TfrmMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (FReport != nullptr) FReport->FollowMainWindow();
}

// ---- the worker's side --------------------------------------------------------------------------

void TfrmMain::WatchWorkers() {
  // All are called on the worker's thread; they reach the UI thread through the queue of the
  // notifications, so they come in the order the worker posted them.
  FEnv.onWait = [this, given = std::move(FEnv.onWait)](WaitKind what, std::chrono::milliseconds length) {
    if (given) given(what, length);
    QMetaObject::invokeMethod(
        &FTarget, [this, what, length] { OnWorkerWait(what, length); }, Qt::QueuedConnection);
  };
  FEnv.onPortRefused = [this, given = std::move(FEnv.onPortRefused)](const PortRefusal& refusal) {
    if (given) given(refusal);
    QMetaObject::invokeMethod(
        &FTarget, [this, refusal] { FJournal.OnPortRefused(refusal); }, Qt::QueuedConnection);
  };
  FEnv.onTransfer = [this, given = std::move(FEnv.onTransfer)] {
    if (given) given();
    QMetaObject::invokeMethod(
        &FTarget, [this] { FJournal.OnTransfer(); }, Qt::QueuedConnection);
  };
  FEnv.onToolError = [this, given = std::move(FEnv.onToolError)](const std::string& line) {
    if (given) given(line);
    QMetaObject::invokeMethod(
        &FTarget, [this, line] { FJournal.OnToolError(line); }, Qt::QueuedConnection);
  };
}

void TfrmMain::StartWorker(std::int32_t cmd, const std::string& port) {
  FJournal.WorkerStarted(FPresenter.Repeats() + 1, port, gbReadInfoOnly.load(), runs::IsoLocalTimeNow());
  MakeWorkerLauncher(FTarget, FEnv)(cmd, port);
}

void TfrmMain::OnWorkerNotification(std::int32_t code, std::int32_t value) {
  FJournal.OnNotification(code, value, giFirmwareIndex.load());
  // Anything but a text means the worker is past its wait; the bar shows it before a result box.
  if (code != cNT_TEXT && code != cNT_REPEAT) {
    FProgressNote.WorkerGoesOn();
    ShowProgressNote();
  }
  FPresenter.OnNotification(code, value);
  if (code == cNT_REPEAT && FPresenter.RepeatPending()) {
    FProgressNote.Repeated(FPresenter.Repeats());
    ShowProgressNote();
  }
}

void TfrmMain::OnWorkerWait(WaitKind what, std::chrono::milliseconds length) {
  if (!FPresenter.IsRunning()) return;
  FJournal.OnWait(what);
  FProgressNote.WaitBegins(what, length, ProgressNote::Clock::now());
  ShowProgressNote();
}

std::optional<BarNote> TfrmMain::ProgressBarNote() const { return FProgressNote.Current(ProgressNote::Clock::now()); }

void TfrmMain::ShowProgressNote() {
  const auto now = ProgressNote::Clock::now();
  if (const std::optional<BarNote> note = FProgressNote.Current(now)) {
    // The note in the middle of the bar, where every style has room for it.
    FProgress.setAlignment(Qt::AlignCenter);
    FProgress.setFormat(QString::fromStdString(note->text));
    FProgress.setToolTip(QString::fromStdString(note->toolTip));
  } else {
    FProgress.setAlignment(FBarAlignment);
    FProgress.setFormat(FBarFormat);
    FProgress.setToolTip(QString());
  }
  if (!FProgressNote.Counting(now)) FNoteTimer.stop();
  else if (!FNoteTimer.isActive()) FNoteTimer.start();
}

// ---- the history --------------------------------------------------------------------------------

void TfrmMain::WriteHistory(const std::string& line) {
  if (FHistoryFile.empty()) return;
  // The bench's folder is there once the bench has run; the window may be first. A folder that
  // cannot be made shows as the file that cannot be opened.
  std::error_code ignored;
  std::filesystem::create_directories(platform::PathFromUtf8(FHistoryFile).parent_path(), ignored);
  if (const Status appended = runs::AppendHistoryLine(FHistoryFile, line); !appended)
    FHistoryFailure = appended.Reason();
}

void TfrmMain::ShowHistoryFailure() {
  const std::optional<std::string> failure = std::exchange(FHistoryFailure, std::nullopt);
  if (!failure || std::exchange(FHistoryFailureShown, true)) return;
  // Over the status text for a while, which then shows again; the run's own texts stay as they are.
  statusBar()->showMessage(QStringLiteral("History not written: ") + QString::fromStdString(*failure),
                           cHistoryFailureShownMs);
}

void TfrmMain::RecordAbandonedRun() {
  if (const auto line =
          FJournal.Abandon(runs::IsoLocalTimeNow(), runs::UsbJson(runs::UsbIdentityOf(FPresenter.Port()))))
    WriteHistory(*line);
}

// ---- IPresenterView -----------------------------------------------------------------------------

void TfrmMain::AddReport(const std::string& text) {
  if (FReport != nullptr) FReport->Add(QString::fromStdString(text));
}

void TfrmMain::ClearReport() {
  if (FReport != nullptr) FReport->Clear();
}

void TfrmMain::SetStatus(const std::string& text) {
  const QString t = QString::fromStdString(text);
  FLblStatus.setText(t);
  // The hint shows the whole text when it is too long for the bar.
  FLblStatus.setToolTip(t);
  statusBar()->clearMessage();
  statusBar()->setToolTip(t);
}

QString TfrmMain::StatusText() const { return FLblStatus.text(); }

void TfrmMain::ShowResult(const std::string& text) {
  // The box of a run's end: the taskbar button shows how it ended while the box is open (the run's
  // outcome is known by now) and flashes when the technician is at another program.
  const bool runEnded = std::exchange(FRunEnded, false);
  std::string note;
  if (runEnded) {
    // "Read info only" ends with its own code once the information is read: not a failure.
    const std::optional<RunOutcome>& outcome = FPresenter.LastOutcome();
    const bool succeeded =
        outcome && (outcome->code == cNT_DONE || (outcome->code == cNT_ERROR && outcome->value == cEX_INFO_ONLY));
    FTaskbar.RunEnded(succeeded, QGuiApplication::applicationState() == Qt::ApplicationActive);
    // The run's line is in the file before the box waits for the technician.
    if (outcome && FJournal.Active()) {
      const RunEnd end =
          FJournal.Finish(*outcome, runs::IsoLocalTimeNow(), runs::UsbJson(runs::UsbIdentityOf(FPresenter.Port())));
      note = end.note;
      if (end.historyLine) WriteHistory(*end.historyLine);
    }
  }
  FDialogs->Information(QString::fromStdString(FAppTitle), QString::fromStdString(text), QString::fromStdString(note));
  if (runEnded) {
    FTaskbar.ResultSeen();
    ShowHistoryFailure();
  }
}

void TfrmMain::SetProgress(std::int32_t position) {
  FProgress.setValue(std::clamp(position, 0, 100));
  FTaskbar.Progress(position);
}

void TfrmMain::SetTitle(const std::string& title) {
  FAppTitle = title;
  // The application's title ("42%" during a run) is the window's icon text, which task bars and
  // icons show (WM_ICON_NAME on X11); the caption stays as it is.
  setWindowIconText(QString::fromStdString(title));
}

void TfrmMain::SetRunning(bool running) {
  FBtnProg.setEnabled(!running);
  FBtnFile.setEnabled(!running);
  FMenInfoFile->setEnabled(!running);
  FCbxPort.setEnabled(!running);
  FBtnClose.setVisible(!running);
  FBtnCancel.setVisible(running);
  FSessionEnd.SetRunning(running, FPresenter.Port());
  // A run ends with its result box (ShowResult); a run left without one shows nothing either.
  FRunEnded = !running;
  if (running) FTaskbar.RunStarted();
  else FTaskbar.ResultSeen();
  if (running != FBusyCursor) {
    if (running) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    FBusyCursor = running;
  }
}

void TfrmMain::Beep() { QApplication::beep(); }

bool TfrmMain::ReadInfoOnlyChecked() { return FChkReadInfoOnly.isChecked(); }

std::string TfrmMain::PortText() { return FCbxPort.currentText().toStdString(); }

void TfrmMain::RunLater(std::uint32_t ms, std::function<void()> fn) {
  QTimer::singleShot(static_cast<int>(ms), this, [f = std::move(fn)] { f(); });
}

} // namespace zol::app
