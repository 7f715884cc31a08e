#pragma once
// The main window's decisions without any widgets: what each worker notification shows (report
// line, status text, result box, in that order), progress and title, idle and running state, the
// beep on failure, the automatic repeat after a communication error, and how a run is prepared and
// started. The Qt window and the command line implement IPresenterView and render what the
// presenter decides; tests drive it with a recording view.
//
// Threading: every member runs on the front end's UI thread. Notifications posted by the worker
// reach OnNotification through the front end's own queue (a Qt event, or a locked queue in the
// command line), never directly from the worker thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "comm/CommThread.h"
#include "comm/NotificationTarget.h"

namespace zol {

// Caption of the main window and the application title while idle.
inline constexpr const char* cAppCaption = "ZOL KE Firmware Update v2020-01-07";
// Delay before a run that ended with a communication error is started again.
inline constexpr std::uint32_t cRepeatDelayMs = 1500;

// What the front end provides. All calls come from the UI thread.
class IPresenterView {
public:
  virtual ~IPresenterView() = default;

  // One line in the report (the view adds the "hh-nn-ss -> " stamp, see ReportLine.h).
  virtual void AddReport(const std::string& text) = 0;
  // The report line of a progress notification ("Progress 42%"). A front end that shows progress
  // another way (the command line's bar on a terminal) may override this; by default it is an
  // ordinary report line.
  virtual void AddProgressReport(const std::string& text) { AddReport(text); }
  virtual void ClearReport() = 0;
  // Status bar text; the window also uses it as the bar's hint.
  virtual void SetStatus(const std::string& text) = 0;
  // A final result in a modal information box; returns when the user has closed it.
  virtual void ShowResult(const std::string& text) = 0;
  // Progress bar position 0..100.
  virtual void SetProgress(std::int32_t position) = 0;
  // Application title (task bar).
  virtual void SetTitle(const std::string& title) = 0;
  // Controls into the running (true) or idle (false) state: Update/File/File version and the port
  // field disabled, Close hidden, Cancel shown, busy cursor; and back.
  virtual void SetRunning(bool running) = 0;
  // One system beep.
  virtual void Beep() = 0;
  // State of the "Read info only" check box (false where the box is not offered).
  virtual bool ReadInfoOnlyChecked() = 0;
  // Current text of the port field.
  virtual std::string PortText() = 0;
  // Calls fn once on the UI thread after at least ms milliseconds, without blocking the UI thread
  // meanwhile (a single-shot timer).
  virtual void RunLater(std::uint32_t ms, std::function<void()> fn) = 0;
  // Where workers post their notifications (the front end's queue into OnNotification).
  virtual INotificationTarget& NotificationTarget() = 0;
};

// Starts a worker with the command number and port name. The default creates a worker of class
// gCommThreadClass posting to the view's notification target (TCommThread::Create).
using WorkerLauncher = std::function<void(std::int32_t cmd, const std::string& port)>;

// A launcher that creates workers of class gCommThreadClass through TCommThread::Create with the
// given target and seams. The target and env must outlive every worker started through it.
WorkerLauncher MakeWorkerLauncher(INotificationTarget& target, const WorkerEnv& env = WorkerEnv::Default());

// How the last run ended: its final notification (cNT_DONE or cNT_ERROR), the value, and the final
// text the run showed (report line, status and box).
struct RunOutcome {
  std::int32_t code = 0;
  std::int32_t value = 0;
  std::string text;
  // The exit status of a program that made this run: 0 for success, for a unit already up to date
  // (71) and for one that runs newer firmware (72), the error code (1..255) of a failed run, 1 for
  // error code 0 ("Fatal Exception") and codes out of that range.
  int ExitStatus() const;
  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

class Presenter {
public:
  // Without a launcher, workers of class gCommThreadClass are created with the real seams and post
  // to view.NotificationTarget(). The view must outlive the presenter, and the presenter must
  // outlive a pending repeat timer (RunLater) it has set.
  explicit Presenter(IPresenterView& view, WorkerLauncher launcher = {});
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Update (no file) or File (a header text file): PrepareImage, then StartWorker(0). The
  // confirmation questions are asked by the front end before this (options/UpdateQuestion.h).
  // Returns false, and starts nothing, while a run is active or when the header file could not be
  // read (its error text then goes to report, status and box).
  bool StartUpdate(const std::optional<std::string>& headerFile = std::nullopt);

  // Clears the report, giFirmwareIndex := -1, reads a given header text file into gFileHeader and
  // sets giFirmwareIndex := 0 on success; takes the port name for the run from the port field.
  // A file that cannot be read leaves gFileHeader and giFirmwareIndex (-1) unchanged, shows the
  // error and returns false.
  bool PrepareImage(const std::optional<std::string>& headerFile);

  // "Start at serial port "<port field>"" to report then status, gbReadInfoOnly from the check box,
  // progress 0, running state, gbCancel := false, then a new worker with cmd and the prepared port.
  void StartWorker(std::int32_t cmd);

  // Controls into the idle state, no run active, title := cAppCaption.
  void ResetControls();

  // Cancel button: asks the running worker (or the one about to be repeated) to stop.
  void Cancel();

  // Handles one worker notification (code, value). Codes not listed are ignored. Returns the first
  // report line it added for it, if any.
  std::optional<std::string> OnNotification(std::int32_t code, std::int32_t value);

  // At most this many automatic repeats per run (none: no limit, as in the window). A repeat
  // asked beyond it ends the run as failed with cEX_RETRY and "Aborted because of a communication
  // error after N repeats!".
  void SetRepeatLimit(std::optional<int> limit) { repeatLimit_ = limit; }

  // A run is active: from StartWorker until notification 0 or 10 (including a repeat's wait).
  bool IsRunning() const { return running_; }
  // A repeat is waiting for its timer.
  bool RepeatPending() const { return repeatPending_; }
  // The automatic repeats of the current run so far: 0 while its first worker runs; after the n-th
  // repeat notification n, so its worker is the run's attempt n + 1.
  int Repeats() const { return repeats_; }
  std::int32_t Progress() const { return progress_; }
  const std::string& Port() const { return port_; }
  // The final notification of the last finished run; none before the first run has ended.
  const std::optional<RunOutcome>& LastOutcome() const { return outcome_; }

private:
  void StartWorkerImpl(std::int32_t cmd, bool fromRepeat);
  void ShowFinal(const std::string& text);
  void OnRepeat(std::int32_t cmd);
  void GiveUp();
  void Report(const std::string& text);

  IPresenterView& view_;
  WorkerLauncher launcher_;
  std::string port_; // FPort: the port of the current or last run
  std::int32_t progress_ = 0;
  bool running_ = false;
  bool repeatPending_ = false;
  std::optional<RunOutcome> outcome_;
  std::optional<int> repeatLimit_;
  // The version of the last cNT_VERSION of the current run: when it ends with cEX_NEWER, the
  // version the unit runs (its block 0, read right before the entry is chosen).
  std::uint16_t unitVersion_ = 0;
  int repeats_ = 0;                        // automatic repeats of the current run
  std::optional<std::string> firstReport_; // of the notification being handled
};

// ---- Texts (exact), shared by the presenter and its front ends ----------------------------------

// "Start at serial port "<port field>"": the report line and status of every start.
std::string StartText(const std::string& portField);
// Text for an error code of notification 10; port is the port field's current text (code 10),
// unitVersion the version word the unit runs (code 72).
std::string ErrorText(std::int32_t errorCode, const std::string& port, std::uint16_t unitVersion);
// "Update %s V%d.%.2d succesfully completed." for catalogue entry index.
std::string SuccessText(std::int32_t index);
// "Unit already runs %s V%d.%.2d: not programmed." for catalogue entry index (error code 71, which
// only the command line asks for).
std::string UpToDateText(std::int32_t index);
// "Unit runs %s V%d.%.2d, newer than V%d.%.2d here: not programmed." with the entry's name, the
// version word the unit runs and the version of catalogue entry index (error code 72, as 71).
std::string NewerText(std::int32_t index, std::uint16_t unitVersion);
// "Update %s V%d.%.2d, %s, BL%d.%d" / "Check ..." for catalogue entry index.
std::string UpdateEntryText(std::int32_t index);
std::string CheckEntryText(std::int32_t index);
inline constexpr const char* cRepeatText = "Repeat update because communication error!";

// The question on closing while a run is active.
inline constexpr const char* cCloseQuestion = "The update is not finished!\r\nDo you really close the program ?";
// Status bar text at start-up: "F" when the update clears the measurements.
inline std::string StartupStatus(bool clearsMeasurements) { return clearsMeasurements ? "F" : ""; }

} // namespace zol
