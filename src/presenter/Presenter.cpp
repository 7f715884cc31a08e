#include "presenter/Presenter.h"

#include "platform/Path.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <utility>

#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "firmware/Catalogue.h"
#include "firmware/Names.h"
#include "firmware/HeaderFile.h"

namespace zol {

namespace {

// printf-style formatting for the fixed texts (numbers only; names are appended as strings).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
Format(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
}

// -1 becomes 65535 and 65537 becomes 1.
std::uint16_t Low16(std::int32_t value) { return static_cast<std::uint16_t>(value); }

// "%s V%d.%.2d, %s, BL%d.%d" for one catalogue entry.
std::string EntryDescription(std::int32_t index) {
  const TBl3FileHeader h = GetFirmwareHeader(index);
  // The minor version is padded to two digits, so 1 and 5 read "V1.05" here, while the cNT_VERSION
  // report shows "1.5".
  return ClassCodeToName(h.zol_class, h.zol_print) + Format(" V%d.%.2d, ", h.zol_verH, h.zol_verL) +
         PrintCodeToName(h.zol_print) + Format(", BL%d.%d", h.zol_bl, h.zol_bl_ver);
}

// Catalogue lookups are defined for 0..count only; anything else (which a correct worker never
// posts) is shown through the catalogue's unknown-entry presets instead of asking it.
bool KnownIndex(std::int32_t index) { return index >= 0 && index <= GetFirmwareCount(); }

// The entry's header, or for an unknown index one with the catalogue's unknown codes.
TBl3FileHeader HeaderOrUnknown(std::int32_t index) {
  TBl3FileHeader h;
  if (KnownIndex(index)) {
    h = GetFirmwareHeader(index);
  } else {
    h.zol_class = h.zol_platform = h.zol_print = 0xFFFF;
  }
  return h;
}

std::string EntryOrUnknown(std::int32_t index) {
  // An update without a header file starts with giFirmwareIndex at -1, which takes the fallback
  // text until the index is set.
  if (KnownIndex(index)) return EntryDescription(index);
  return "? V0.00, ?, BL0.0";
}

} // namespace

// ---- texts --------------------------------------------------------------------------------------

std::string StartText(const std::string& portField) { return "Start at serial port \"" + portField + "\""; }

int RunOutcome::ExitStatus() const {
  if (code == cNT_DONE) return 0;
  if (value == cEX_UP_TO_DATE || value == cEX_NEWER) return 0; // nothing needed doing
  if (value < 1 || value > 255) return 1;
  return value;
}

std::string ErrorText(std::int32_t errorCode, const std::string& port, std::uint16_t unitVersion) {
  switch (errorCode) {
  case cEX_PORT:
    return "Aborted because serial port \"" + port + "\" is not ready!";
  case cEX_PORT_IO:
    return "Aborted because error when reading/writing to serial port!";
  case cEX_CANCEL:
    return "Process cancelled!";
  case cEX_NO_UPDATE:
    return "Aborted because no update is available for this logger!";
  case cEX_LOGGER_NOT_READY:
    return "Aborted because the logger is not ready!";
  case cEX_NOT_SUCCESSFUL:
    return "Update was not successfull!";
  case cEX_NO_IMAGE:
    return "There is no update available or the logger has another update ID!";
  case cEX_INFO_ONLY:
    return "Only read update info!";
  case cEX_UP_TO_DATE: // only when the command line asks to leave such a unit alone
    return UpToDateText(giFirmwareIndex.load());
  case cEX_NEWER: // as 71
    return NewerText(giFirmwareIndex.load(), unitVersion);
  case cEX_KE_TIMEOUT:
    return "cEX_KE_TIMEOUT";
  case cEX_KE_CRC:
    return "cEX_KE_CRC";
  case cEX_KE_POR:
    return "cEX_KE_POR";
  default: // 0, 103, 104 and every unknown code
    return "Fatal Exception has occurred!";
  }
}

std::string SuccessText(std::int32_t index) {
  const TBl3FileHeader h = HeaderOrUnknown(index);
  return "Update " + ClassCodeToName(h.zol_class, h.zol_print) +
         Format(" V%d.%.2d succesfully completed.", h.zol_verH, h.zol_verL);
}

std::string UpToDateText(std::int32_t index) {
  const TBl3FileHeader h = HeaderOrUnknown(index);
  return "Unit already runs " + ClassCodeToName(h.zol_class, h.zol_print) +
         Format(" V%d.%.2d: not programmed.", h.zol_verH, h.zol_verL);
}

std::string NewerText(std::int32_t index, std::uint16_t unitVersion) {
  const TBl3FileHeader h = HeaderOrUnknown(index);
  return "Unit runs " + ClassCodeToName(h.zol_class, h.zol_print) +
         Format(" V%d.%.2d, newer than V%d.%.2d here: not programmed.", unitVersion >> 8, unitVersion & 0xFF,
                h.zol_verH, h.zol_verL);
}

std::string UpdateEntryText(std::int32_t index) { return "Update " + EntryOrUnknown(index); }
std::string CheckEntryText(std::int32_t index) { return "Check " + EntryOrUnknown(index); }

// ---- presenter ----------------------------------------------------------------------------------

WorkerLauncher MakeWorkerLauncher(INotificationTarget& target, const WorkerEnv& env) {
  return [&target, &env](std::int32_t cmd, const std::string& port) {
    TCommThread::Create(gCommThreadClass, target, cmd, port, env);
  };
}

Presenter::Presenter(IPresenterView& view, WorkerLauncher launcher) : view_(view), launcher_(std::move(launcher)) {
  // The view's target is looked up at each start, so a view may create the presenter before its
  // own members are ready.
  if (!launcher_)
    launcher_ = [this](std::int32_t cmd, const std::string& port) {
      // Capturing this is sound because the presenter can be neither copied nor moved.
      TCommThread::Create(gCommThreadClass, view_.NotificationTarget(), cmd, port);
    };
}

bool Presenter::StartUpdate(const std::optional<std::string>& headerFile) {
  // Checked before PrepareImage, which would otherwise wipe the report, index and port of the
  // active run. A run waiting for its repeat counts as active too.
  if (running_) return false;
  if (!PrepareImage(headerFile)) return false;
  StartWorker(0);
  return true;
}

bool Presenter::PrepareImage(const std::optional<std::string>& headerFile) {
  view_.ClearReport();
  // LoadFileHeader sets the index only on success, so this reset keeps a failed load from leaving
  // an earlier run's index behind.
  giFirmwareIndex = -1;
  // Repeats reuse this stored port, while the start and error texts read the port field afresh.
  port_ = view_.PortText();
  if (!headerFile) return true;
  try {
    // The path conversion is inside the try as well, so an exception from it is shown like an
    // unreadable file.
    LoadFileHeader(platform::PathFromUtf8(*headerFile));
  } catch (const std::exception& e) {
    const std::string text = e.what();
    view_.AddReport(text);
    view_.SetStatus(text);
    view_.ShowResult(text);
    return false;
  }
  return true;
}

void Presenter::StartWorker(std::int32_t cmd) { StartWorkerImpl(cmd, false); }

void Presenter::StartWorkerImpl(std::int32_t cmd, bool fromRepeat) {
  const std::string text = StartText(view_.PortText());
  view_.AddReport(text);
  view_.SetStatus(text);
  gbReadInfoOnly = view_.ReadInfoOnlyChecked();
  progress_ = 0;
  unitVersion_ = 0;
  view_.SetProgress(0);
  running_ = true;
  view_.SetRunning(true);
  // A repeat keeps the cancel request of the run it replaces and any Cancel pressed while it
  // waited: the flag is never cleared between the old and the new worker.
  if (!fromRepeat) {
    gbCancel = false;
    repeats_ = 0;
  }
  launcher_(cmd, port_);
}

void Presenter::ResetControls() {
  running_ = false;
  // The timer itself is not withdrawn; its callback finds the flag cleared and returns.
  repeatPending_ = false;
  view_.SetRunning(false);
  view_.SetTitle(cAppCaption);
}

// Only sets the flag: the controls stay in the running state until a final notification arrives.
// During a repeat's wait the next worker is still started, with the flag already set.
void Presenter::Cancel() { gbCancel = true; }

void Presenter::Report(const std::string& text) {
  if (!firstReport_) firstReport_ = text;
  view_.AddReport(text);
}

void Presenter::ShowFinal(const std::string& text) {
  Report(text);
  view_.SetStatus(text);
  // The box waits for the user, so it comes after the report and status; callers have reset the
  // controls and stored outcome_ by then.
  view_.ShowResult(text);
}

void Presenter::OnRepeat(std::int32_t cmd) {
  view_.SetStatus(cRepeatText);
  Report(cRepeatText);
  repeatPending_ = true;
  // running_ stays true during the wait, so StartUpdate refuses a new run.
  view_.RunLater(cRepeatDelayMs, [this, cmd] {
    if (!repeatPending_) return; // the run was ended meanwhile
    repeatPending_ = false;
    StartWorkerImpl(cmd, true);
  });
}

// The logger still does not answer and no repeat is left: the run ends as a failed one does.
void Presenter::GiveUp() {
  ResetControls();
  view_.Beep();
  const std::string text = repeats_ == 0 ? std::string("Aborted because of a communication error!")
                                         : "Aborted because of a communication error after " +
                                               std::to_string(repeats_) + (repeats_ == 1 ? " repeat!" : " repeats!");
  outcome_ = RunOutcome{cNT_ERROR, cEX_RETRY, text};
  ShowFinal(text);
}

std::optional<std::string> Presenter::OnNotification(std::int32_t code, std::int32_t value) {
  firstReport_.reset();
  switch (code) {
  case cNT_DONE: {
    progress_ = 100;
    view_.SetProgress(100);
    ResetControls();
    const std::string text = SuccessText(giFirmwareIndex);
    outcome_ = RunOutcome{code, value, text};
    ShowFinal(text);
    break;
  }
  case cNT_PROGRESS:
    firstReport_ = Format("Progress %d%%", value);
    view_.AddProgressReport(*firstReport_);
    progress_ = value;
    view_.SetProgress(value);
    view_.SetTitle(Format("%d%%", progress_));
    break;
  case cNT_ERROR: {
    ResetControls();
    if (value != cEX_UP_TO_DATE && value != cEX_NEWER) view_.Beep(); // nothing went wrong
    const std::string text = ErrorText(value, view_.PortText(), unitVersion_);
    outcome_ = RunOutcome{code, value, text};
    ShowFinal(text);
    break;
  }
  case cNT_REPEAT:
    if (repeatLimit_ && repeats_ >= *repeatLimit_) {
      GiveUp();
      break;
    }
    ++repeats_;
    OnRepeat(value);
    break;
  case cNT_CLASS:
    Report(Format("Class %d [", Low16(value)) + ClassCodeToName(Low16(value), 0xFFFF) + "]");
    break;
  case cNT_VERSION:
    unitVersion_ = Low16(value);
    Report(Format("Version %d.%d", (value >> 8) & 0xFF, value & 0xFF));
    break;
  case cNT_PLATFORM:
    Report(Format("Platform %d [", Low16(value)) + PlatformCodeToName(Low16(value)) + "]");
    break;
  case cNT_PRINT:
    Report(Format("Print %d [", Low16(value)) + PrintCodeToName(Low16(value)) + "]");
    break;
  case cNT_UPDATE_CLASS:
    Report(Format("Update class %d [", Low16(value)) + ClassCodeToName(Low16(value), 0xFFFF) + "]");
    break;
  case cNT_UPDATE: {
    const std::string text = UpdateEntryText(giFirmwareIndex);
    Report(text);
    view_.SetStatus(text);
    break;
  }
  case cNT_CHECK:
    Report(CheckEntryText(value));
    break;
  case cNT_TEXT: {
    auto text = value == cTEXT_UNIT_INFO ? gsUnitInfoText.TakeOldest() : gsReportText.TakeOldest();
    if (text) Report(*text);
    break;
  }
  default:
    break;
  }
  return std::exchange(firstReport_, std::nullopt);
}

} // namespace zol
