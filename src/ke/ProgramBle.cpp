// BLE module update: the DFU tool carried inside the updater programs the module while the logger
// relays the line. The worker writes the tool and the package into a private run folder, switches
// the logger into transparent mode, releases the port, runs the tool and turns its output into
// progress and report lines. The run folder and both files are removed on every path.
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "firmware/Catalogue.h"
#include "firmware/ble/ConsoleApp.h"
#include "firmware/ble/LineFilter.h"
#include "firmware/ble/ParseProgress.h"
#include "firmware/ble/Resources.h"
#include "firmware/ble/RunDir.h"
#include "ke/KECommThread.h"

namespace zol {

namespace {
constexpr const char* cToolFileName = "zol_ble_dfu.exe";
constexpr const char* cPackageFileName = "zol_data.zip";
constexpr const char* cToolResource = "update_prog";
constexpr std::uint32_t cHandOverPauseMs = 1000;
} // namespace

void TKECommThread::ProgramBle(int index) {
  TBl3FileHeader header;
  std::uint32_t imageSize = 0;
  std::uint32_t packedSize = 0;
  std::span<const std::uint8_t> data;
  if (!GetFirmware(index, header, imageSize, packedSize, data)) throw EZol(cEX_NO_IMAGE);
  if (data.size() < imageSize) throw EZol(cEX_NO_IMAGE); // never write past the stored block

  TRunDir run;
  const std::string temp = run.Path();
  const std::string toolPath = temp + cToolFileName;
  const std::string packagePath = temp + cPackageFileName;
  if (!SaveResourceToFile(cToolResource, toolPath)) return;
  WriteWholeFile(packagePath, data.data(), imageSize, false);

  // Transparent mode towards the unit, then hand the port over to the tool.
  SendCommand(true, 2, 0x30, 0, 0, 0, 0, 0);
  ClosePort();
  SleepMs(cHandOverPauseMs);

  RunConsoleApp({toolPath, "--zol", "-cd", "0", "-p", FsPort, "-pkg", packagePath}, false);
}

bool TKECommThread::SaveResourceToFile(const std::string& name, const std::string& fileName) {
  const auto bytes = FindRcData(name);
  if (!bytes) return false;
  WriteWholeFile(fileName, bytes->data(), bytes->size(), true);
  return true;
}

bool TKECommThread::RunConsoleApp(const std::vector<std::string>& argv, bool visible) {
  TOutFilter filter([this](const std::string& line) { OutFilterLineEnd(line); });
  TConsoleApp app;
  app.TimeSlice = 5;
  app.Visible = visible;
  app.UseNewConsole = true;
  app.MaxExecTime = FMaxExecTimeMs;
  app.OnWork = [this](std::string_view bytes) { ConsoleAppWork(bytes); };
  app.OnComplete = [this] { ConsoleAppComplete(); };

  // The filter lives only for this run; the field never outlives it, also when a step raises.
  struct FilterScope {
    TOutFilter*& slot;
    ~FilterScope() { slot = nullptr; }
  } scope{fOutFilter};
  fOutFilter = &filter;

  if (!app.Execute(argv)) {
    char code[16];
    std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(app.ErrorCode));
    throw std::runtime_error(std::string("Error ") + code + ": " + app.ErrorMessage);
  }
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
    SetProgress(done, total);
    return;
  }
  PostText(gsReportText, cTEXT_REPORT, line);
}

} // namespace zol
