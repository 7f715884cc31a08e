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
#include "presenter/HeaderFile.h"

namespace zol {

namespace {

// printf-style formatting for the fixed texts (numbers only; names are appended as strings).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string Format(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
}

std::uint16_t Low16(std::int32_t value) { return static_cast<std::uint16_t>(value); }

// "%s V%d.%.2d, %s, BL%d.%d" for one catalogue entry.
std::string EntryDescription(std::int32_t index) {
  const TBl3FileHeader h = GetFirmwareHeader(index);
  return ClassCodeToName(h.zol_class, h.zol_print) + Format(" V%d.%.2d, ", h.zol_verH, h.zol_verL) +
         PrintCodeToName(h.zol_print) + Format(", BL%d.%d", h.zol_bl, h.zol_bl_ver);
}

// Catalogue lookups are defined for 0..count only; anything else (which a correct worker never
// posts) is shown through the catalogue's unknown-entry presets instead of asking it.
bool KnownIndex(std::int32_t index) { return index >= 0 && index <= GetFirmwareCount(); }

std::string EntryOrUnknown(std::int32_t index) {
  if (KnownIndex(index)) return EntryDescription(index);
  return "? V0.00, ?, BL0.0";
}

} // namespace

// ---- texts --------------------------------------------------------------------------------------

std::string ErrorText(std::int32_t errorCode, const std::string& port) {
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
  TBl3FileHeader h;
  if (KnownIndex(index)) {
    h = GetFirmwareHeader(index);
  } else {
    h.zol_class = h.zol_platform = h.zol_print = 0xFFFF;
  }
  return "Update " + ClassCodeToName(h.zol_class, h.zol_print) +
         Format(" V%d.%.2d succesfully completed.", h.zol_verH, h.zol_verL);
}

std::string UpdateEntryText(std::int32_t index) { return "Update " + EntryOrUnknown(index); }
std::string CheckEntryText(std::int32_t index) { return "Check " + EntryOrUnknown(index); }

std::optional<std::string> UpdateQuestion(bool clearsMeasurements, std::int32_t internLevel) {
  if (clearsMeasurements) return std::string("This update clears all measurements!\r\nDo you really continue ?");
  if (internLevel == 0)
    return std::string("Do you save your measurements ?\r\nDo you really continue without saving ?");
  return std::nullopt;
}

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
      TCommThread::Create(gCommThreadClass, view_.NotificationTarget(), cmd, port);
    };
}

bool Presenter::StartUpdate(const std::optional<std::string>& headerFile) {
  if (running_) return false;
  if (!PrepareImage(headerFile)) return false;
  StartWorker(0);
  return true;
}

bool Presenter::PrepareImage(const std::optional<std::string>& headerFile) {
  view_.ClearReport();
  giFirmwareIndex = -1;
  port_ = view_.PortText();
  if (!headerFile) return true;
  // Read into a copy: a file that fails half-way leaves entry 0 as it was.
  TBl3FileHeader header = gFileHeader;
  try {
    ReadHeaderFile(platform::PathFromUtf8(*headerFile), header);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    view_.AddReport(text);
    view_.SetStatus(text);
    view_.ShowResult(text);
    return false;
  }
  gFileHeader = header;
  giFirmwareIndex = 0;
  return true;
}

void Presenter::StartWorker(std::int32_t cmd) { StartWorkerImpl(cmd, false); }

void Presenter::StartWorkerImpl(std::int32_t cmd, bool fromRepeat) {
  const std::string text = "Start at serial port \"" + view_.PortText() + "\"";
  view_.AddReport(text);
  view_.SetStatus(text);
  gbReadInfoOnly = view_.ReadInfoOnlyChecked();
  progress_ = 0;
  view_.SetProgress(0);
  running_ = true;
  view_.SetRunning(true);
  // A repeat keeps the cancel request of the run it replaces and any Cancel pressed while it
  // waited: the flag is never cleared between the old and the new worker.
  if (!fromRepeat) gbCancel = false;
  launcher_(cmd, port_);
}

void Presenter::ResetControls() {
  running_ = false;
  repeatPending_ = false;
  view_.SetRunning(false);
  view_.SetTitle(cAppCaption);
}

void Presenter::Cancel() { gbCancel = true; }

void Presenter::ShowFinal(const std::string& text) {
  view_.AddReport(text);
  view_.SetStatus(text);
  view_.ShowResult(text);
}

void Presenter::OnRepeat(std::int32_t cmd) {
  view_.SetStatus(cRepeatText);
  view_.AddReport(cRepeatText);
  repeatPending_ = true;
  view_.RunLater(cRepeatDelayMs, [this, cmd] {
    if (!repeatPending_) return; // the run was ended meanwhile
    repeatPending_ = false;
    StartWorkerImpl(cmd, true);
  });
}

void Presenter::OnNotification(std::int32_t code, std::int32_t value) {
  switch (code) {
  case cNT_DONE:
    progress_ = 100;
    view_.SetProgress(100);
    ResetControls();
    outcome_ = RunOutcome{code, value};
    ShowFinal(SuccessText(giFirmwareIndex));
    break;
  case cNT_PROGRESS:
    view_.AddProgressReport(Format("Progress %d%%", value));
    progress_ = value;
    view_.SetProgress(value);
    view_.SetTitle(Format("%d%%", progress_));
    break;
  case cNT_ERROR:
    ResetControls();
    view_.Beep();
    outcome_ = RunOutcome{code, value};
    ShowFinal(ErrorText(value, view_.PortText()));
    break;
  case cNT_REPEAT:
    OnRepeat(value);
    break;
  case cNT_CLASS:
    view_.AddReport(Format("Class %d [", Low16(value)) + ClassCodeToName(Low16(value), 0xFFFF) + "]");
    break;
  case cNT_VERSION:
    view_.AddReport(Format("Version %d.%d", (value >> 8) & 0xFF, value & 0xFF));
    break;
  case cNT_PLATFORM:
    view_.AddReport(Format("Platform %d [", Low16(value)) + PlatformCodeToName(Low16(value)) + "]");
    break;
  case cNT_PRINT:
    view_.AddReport(Format("Print %d [", Low16(value)) + PrintCodeToName(Low16(value)) + "]");
    break;
  case cNT_UPDATE_CLASS:
    view_.AddReport(Format("Update class %d [", Low16(value)) + ClassCodeToName(Low16(value), 0xFFFF) + "]");
    break;
  case cNT_UPDATE: {
    const std::string text = UpdateEntryText(giFirmwareIndex);
    view_.AddReport(text);
    view_.SetStatus(text);
    break;
  }
  case cNT_CHECK:
    view_.AddReport(CheckEntryText(value));
    break;
  case cNT_TEXT: {
    auto text = value == cTEXT_UNIT_INFO ? gsUnitInfoText.TakeOldest() : gsReportText.TakeOldest();
    if (text) view_.AddReport(*text);
    break;
  }
  default:
    break;
  }
}

} // namespace zol
