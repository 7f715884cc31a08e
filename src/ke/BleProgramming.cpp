// BLE module update: the DFU tool carried inside the updater programs the module while the logger
// relays the line. The worker writes the tool and the package into a private run folder, switches
// the logger into transparent mode, releases the port, runs the tool and turns its output into
// progress and report lines. The run folder and both files are removed on every path; the tool
// unpacks inside the run folder too, so nothing of the run stays in the temporary folder.
#include <cstdio>
#include <filesystem>
#include <span>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "comm/SerialPort.h"
#include "dfu_tool_runner/ConsoleApp.h"
#include "dfu_tool_runner/LineFilter.h"
#include "dfu_tool_runner/ParseProgress.h"
#include "dfu_tool_runner/Resources.h"
#include "dfu_tool_runner/RunDir.h"
#include "firmware/Catalogue.h"
#include "ke/KECommThread.h"
#include "platform/Path.h"

namespace zol {

namespace {
constexpr const char* cToolFileName = "zol_ble_dfu.exe";
constexpr const char* cPackageFileName = "zol_data.zip";
constexpr const char* cToolResource = "update_prog";
constexpr std::uint32_t cHandOverPauseMs = 1000;
constexpr std::string_view cToolErrorPrefix = "Error: "; // how the tool reports a failed run
} // namespace

void TKECommThread::ProgramBle(int index) {
  TBl3FileHeader header;
  std::uint32_t imageSize = 0;
  std::uint32_t packedSize = 0;
  std::span<const std::uint8_t> data;
  if (!GetFirmware(index, header, imageSize, packedSize, data)) throw EZol(cEX_NO_IMAGE);
  if (data.size() < imageSize) throw EZol(cEX_NO_IMAGE); // never write past the stored block

  // Until the tool has ended cleanly, the run counts as failed whatever the read-back says.
  FBleToolFailed = true;

  // A temporary folder that is full, read-only or otherwise unusable ends the run as an ordinary
  // failure; the report gets the system's reason and the path first.
  std::optional<RunDir> run;
  std::filesystem::path toolPath;
  std::filesystem::path packagePath;
  try {
    run.emplace();
    toolPath = run->Dir() / cToolFileName;
    packagePath = run->Dir() / cPackageFileName;
    if (!SaveResourceToFile(cToolResource, toolPath)) return;
    WriteWholeFile(packagePath, data.data(), imageSize, false);
  } catch (const ERunFolder& e) {
    PostText(gsReportText, cTEXT_REPORT, e.what());
    throw;
  }

  // Transparent mode towards the unit, then hand the port over to the tool.
  EnterTransparentMode();
  ClosePort();
  AnnounceWait(WaitKind::HandOver, cHandOverPauseMs);
  SleepMs(cHandOverPauseMs);

  // The tool opens the device the worker had open (a short name like "ttyUSB0" means /dev/ttyUSB0).
  std::vector<std::filesystem::path> argv{
      toolPath, "--zol", "-cd", "0", "-p", platform::PathFromUtf8(SerialDevicePath(FsPort)), "-pkg", packagePath};
  // With a line trace the tool appends its part of the line to the same file while the worker
  // leaves the port alone; the worker's own lines go on after the tool has ended.
  struct HandOver {
    LineTrace* trace;
    const bool& failed;
    ~HandOver() {
      if (!trace) return;
      trace->Rebase();
      trace->Event(failed ? "hand-over ended: the DFU tool failed" : "hand-over ended");
    }
  } handOver{FEnv.trace.get(), FBleToolFailed};
  if (FEnv.trace) {
    argv.insert(argv.end(), {"--trace", platform::PathFromUtf8(FEnv.trace->Path())});
    FEnv.trace->Event("hand-over zol-ble-dfu");
  }
  RunConsoleApp(argv, false, run->Dir());
}

bool TKECommThread::SaveResourceToFile(const std::string& name, const std::filesystem::path& fileName) {
  const auto bytes = FindRcData(name);
  if (!bytes) return false;
  WriteWholeFile(fileName, bytes->data(), bytes->size(), true);
  return true;
}

bool TKECommThread::RunConsoleApp(const std::vector<std::filesystem::path>& argv, bool visible,
                                  const std::filesystem::path& tempFolder) {
  bool errorLine = false;
  OutFilter filter([this, &errorLine](const std::string& line) {
    if (line.starts_with(cToolErrorPrefix)) {
      errorLine = true;
      if (FEnv.onToolError) FEnv.onToolError(line);
    }
    OutFilterLineEnd(line);
  });
  ConsoleApp app;
  app.TimeSlice = 5;
  app.Visible = visible;
  app.UseNewConsole = true;
  app.MaxExecTime = FMaxExecTimeMs;
  app.TempFolder = tempFolder;
  app.OnWork = [this](std::string_view bytes) { ConsoleAppWork(bytes); };
  app.OnComplete = [this] { ConsoleAppComplete(); };

  // The filter lives only for this run; the field never outlives it, also when a step raises.
  struct FilterScope {
    OutFilter*& slot;
    ~FilterScope() { slot = nullptr; }
  } scope{fOutFilter};
  fOutFilter = &filter;

  FBleToolFailed = true;
  if (!app.Execute(argv)) {
    if (app.ErrorCode != ConsoleApp::cErrTimedOut) {
      // It could not be started at all (a folder that does not allow running programs, say).
      PostText(gsReportText, cTEXT_REPORT, "Cannot start " + PathText(argv.front()) + ": " + app.ErrorMessage);
    }
    char code[16];
    std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(app.ErrorCode));
    throw std::runtime_error(std::string("Error ") + code + ": " + app.ErrorMessage);
  }
  FBleToolFailed = app.ExitCode != 0 || errorLine;
  return true;
}

void TKECommThread::ConsoleAppWork(std::string_view bytes) {
  if (fOutFilter && !bytes.empty()) fOutFilter->Feed(bytes);
}

void TKECommThread::ConsoleAppComplete() {
  if (fOutFilter) fOutFilter->Flush();
  PostText(gsReportText, cTEXT_REPORT, "complete");
}

void TKECommThread::OutFilterLineEnd(const std::string& line) {
  std::int32_t done = 0;
  std::int32_t total = 0;
  if (ParseProgress(line, done, total)) {
    // The tool prints its position after each data object it had executed; the first one past 0
    // means the image is on the unit's line.
    if (done > 0) AnnounceTransfer();
    SetProgress(done, total);
    return;
  }
  PostText(gsReportText, cTEXT_REPORT, line);
}

} // namespace zol
