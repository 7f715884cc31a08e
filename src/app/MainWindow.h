#pragma once
// TfrmMain, the updater's main window: port field, progress bar, Update/File/Close/Cancel buttons,
// the "Read info only" check box, a status bar and the "Info" menu. What happens on each worker
// notification is decided by the Presenter; this class renders it (IPresenterView) and turns the
// button and menu events into presenter calls. Beside the fixed texts it tells the technician what
// they leave out, only where they leave room: the result box's informative text (what happened and
// what to do, the port's holder), the progress bar's own text and tool tip (each wait with its
// countdown, the attempt and what to check after a repeat); and it appends every run to the
// history file.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/Dialogs.h"
#include "app/NotificationEvents.h"
#include "app/ProgressNote.h"
#include "app/RunJournal.h"
#include "gui/SessionEnd.h"
#include "app/TaskbarProgress.h"
#include "comm/CommThread.h"
#include "presenter/Presenter.h"

class QAction;
class QMenu;

namespace zol::app {

class TfrmInfo;
class TfrmProtocol;
class PortChangeNotifier;

// What the main window takes from its surroundings. Every member has a default for the program;
// tests replace what they need.
struct MainWindowDeps {
  // The command line, argument 0 being the program. Default: QCoreApplication::arguments().
  std::optional<std::vector<std::string>> args;
  // Internal mode. Default: the per-user setting (ReadInternSetting).
  std::function<bool()> isIntern;
  // The ports offered in the port field. Default: GetSerialPorts.
  std::function<std::vector<std::string>()> listPorts;
  // Message boxes and the open-file dialog. Default: the real Qt boxes. Must outlive the window.
  gui::IDialogs* dialogs = nullptr;
  // Seams of the workers the window starts (clock, port opener).
  WorkerEnv env = WorkerEnv::Default();
  // Watch for serial ports arriving and leaving.
  bool watchPorts = true;
  // The window's taskbar button (the run's progress bar in it, the flash at a run's end). Default:
  // the system's (MakeTaskbarButton).
  std::function<std::unique_ptr<ITaskbarButton>()> taskbarButton;
  // The history file every ended run is appended to (but a "Read info only" one). Default: the
  // bench window's default history file (gui::BenchHistoryFile). Empty: none.
  std::optional<std::string> historyFile;
};

class TfrmMain final : public QMainWindow, public IPresenterView {
  Q_OBJECT

public:
  explicit TfrmMain(MainWindowDeps deps = {});
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // The report and overview windows, created after the main window.
  void SetReportWindow(TfrmProtocol* report);
  void SetOverviewWindow(TfrmInfo* info);

  // Button and menu handlers.
  void btnProgClick();
  void btnFileClick();
  void btnCancelClick();
  void btnCloseClick();
  void menInfoFirmwareClick();
  void menInfoFileClick();

  // A serial port device arrived or was removed: rebuild the list keeping the field's text, and,
  // while the program is active and no run is in progress, reopen the drop-down list.
  void WMDeviceChange();

  // The window was closed while a run was active (the user answered the question with "Yes", or a
  // signal ended the program): the process should end without waiting for the worker.
  bool RunAbandoned() const { return FRunAbandoned; }

  // Ends the program as closing with "Yes" does, without the question (a signal is not a user at
  // the keyboard): a running worker is asked to stop (gbCancel) and abandoned; Closed follows.
  void EndWithoutQuestion();

signals:
  // The main window has closed (or EndWithoutQuestion was called): the program ends.
  void Closed();

public:
  Presenter& GetPresenter() { return FPresenter; }
  const std::string& AppTitle() const { return FAppTitle; }
  // The holds of a run: the session end refused (Windows) and the machine kept awake.
  const gui::SessionEndGuard& SessionEnd() const { return FSessionEnd; }
  // The run's progress on the taskbar button.
  const TaskbarProgress& Taskbar() const { return FTaskbar; }
  QString StatusText() const;
  QString OpenDialogFolder() const { return FOpenDir; }
  // The history file the runs are appended to (empty: none).
  const std::string& HistoryFile() const { return FHistoryFile; }
  // What the progress bar shows beside its percentage now (none: only the percentage).
  std::optional<BarNote> ProgressBarNote() const;

  // Controls, under their form names.
  QWidget& pnlTop() { return FPanel; }
  QLabel& lblPort() { return FLblPort; }
  QComboBox& cbxPort() { return FCbxPort; }
  QProgressBar& ProgressBar1() { return FProgress; }
  QPushButton& btnProg() { return FBtnProg; }
  QPushButton& btnFile() { return FBtnFile; }
  QPushButton& btnClose() { return FBtnClose; }
  QPushButton& btnCancel() { return FBtnCancel; }
  QCheckBox& chkReadInfoOnly() { return FChkReadInfoOnly; }
  QLabel& StatusBar1() { return FLblStatus; }
  QMenu& menInfo() { return *FMenInfo; }
  QAction& menInfoFirmware() { return *FMenInfoFirmware; }
  QAction& menInfoFile() { return *FMenInfoFile; }

  // IPresenterView
  void AddReport(const std::string& text) override;
  void ClearReport() override;
  void SetStatus(const std::string& text) override;
  void ShowResult(const std::string& text) override;
  void SetProgress(std::int32_t position) override;
  void SetTitle(const std::string& title) override;
  void SetRunning(bool running) override;
  void Beep() override;
  bool ReadInfoOnlyChecked() override;
  std::string PortText() override;
  void RunLater(std::uint32_t ms, std::function<void()> fn) override;
  INotificationTarget& NotificationTarget() override { return FTarget; }

protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
#ifdef _WIN32
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
  void FormCreate(const std::vector<std::string>& args, bool intern);
  void BuildControls();
  void PlaceButtons(bool fileFunctions);
  void FillPortList();
  void CentreOnScreen();
  // The worker's notifications, waits and port refusals, on the UI thread in the order posted.
  void OnWorkerNotification(std::int32_t code, std::int32_t value);
  void OnWorkerWait(WaitKind what, std::chrono::milliseconds length);
  void WatchWorkers();
  void StartWorker(std::int32_t cmd, const std::string& port);
  // The progress bar's text and tool tip as the note decides.
  void ShowProgressNote();
  // Appends a run's line to the history file; a failure is kept to be shown once.
  void WriteHistory(const std::string& line);
  // A run abandoned by closing the window gets its line.
  void RecordAbandonedRun();
  void ShowHistoryFailure();

  gui::QtDialogs FQtDialogs;
  gui::IDialogs* FDialogs;
  std::function<std::vector<std::string>()> FListPorts;
  WorkerEnv FEnv;
  QtNotificationTarget FTarget;
  RunJournal FJournal;
  Presenter FPresenter;
  ProgressNote FProgressNote;
  QTimer FNoteTimer; // shows a wait's countdown anew
  QString FBarFormat;
  Qt::Alignment FBarAlignment;
  std::string FHistoryFile;
  std::optional<std::string> FHistoryFailure; // the last append failed: to be shown after the box
  bool FHistoryFailureShown = false;          // a failure is shown once while the window is open

  QWidget FPanel;
  QLabel FLblPort;
  QComboBox FCbxPort;
  QProgressBar FProgress;
  QPushButton FBtnProg;
  QPushButton FBtnFile;
  QPushButton FBtnClose;
  QPushButton FBtnCancel;
  QCheckBox FChkReadInfoOnly;
  QLabel FLblStatus;
  QMenu* FMenInfo = nullptr;           // owned by the menu bar
  QAction* FMenInfoFirmware = nullptr; // owned by the menu
  QAction* FMenInfoFile = nullptr;     // owned by the menu

  TfrmProtocol* FReport = nullptr;
  TfrmInfo* FInfo = nullptr;
  std::unique_ptr<PortChangeNotifier> FPortNotifier;
  QString FOpenDir;
  std::string FAppTitle;
  bool FBusyCursor = false;
  bool FRunAbandoned = false;
  bool FCentred = false;
  gui::SessionEndGuard FSessionEnd{gui::MakeShutdownBlock([this] { return static_cast<std::uintptr_t>(winId()); })};
  bool FRunEnded = false; // the run has just ended; its result box is to come
  TaskbarProgress FTaskbar;
};

} // namespace zol::app
