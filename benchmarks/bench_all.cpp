// bench_all: the WLAN and the BLE update paths against the simulator paced at 57600 baud, printed as
// one table. Per path:
//   - the transfer's wall time, the line-rate bound and their ratio. WLAN: from the begin command
//     to the answer of the last data command; bound = bytes both ways x 10 bits / 57600 + 5 ms
//     after every frame the host sends. BLE: from the tool's "Start programming." to its "Device
//     programmed."; bound = SLIP-encoded bytes both ways x 10 bits / 57600. Bytes are counted from
//     the simulator's frame trace;
//   - the updater's CPU time during the transfer as a share of its wall time (the worker runs in
//     this process), and for BLE the DFU tool's CPU time (its rusage as a reaped child) as a share
//     of the same wall time;
//   - the cancel latency: gbCancel set at 10 % progress, time to the final notification. On the BLE
//     path the tool is never interrupted, so this includes the rest of its transfer;
//   - the peak memory (max RSS) of the command-line updater zol-ke-update-cli run as a child for a
//     whole update of the path, as its test build of the same sources (unpaced line, fast waits:
//     memory does not depend on the pace),
//     sampled from /proc while it runs so that the DFU tool it starts is not counted.
// The in-process runs use a clock that skips only the start-up wait and the settling time.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "comm/Notifications.h"
#include "support/SimProcess.h"

namespace {

using namespace zol::bench;
using namespace std::chrono_literals;
using zol::test::TraceFrame;

constexpr double cFramePauseMs = 5.0;

struct PathFigures {
  const char* name = "";
  double wallMs = 0;
  double boundMs = 0;
  std::size_t lineBytes = 0; // as counted for the bound
  std::size_t hostFrames = 0;
  double updaterCpuMs = 0;
  std::optional<double> toolCpuMs;
  std::optional<long> toolMaxRssKb;
  double cancelLatencyMs = 0;
  int cancelFinalCode = 0;
  long cliMaxRssKb = 0;
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

const Stamp& FindText(const std::vector<Stamp>& stamps, const std::string& text) {
  const auto it = std::find_if(stamps.begin(), stamps.end(), [&](const Stamp& s) { return s.text == text; });
  if (it == stamps.end()) Fail("no report line \"" + text + "\"");
  return *it;
}

// WLAN: bytes both ways and host frames from the begin command up to the answer of the last data
// command (the end command is not part of the transfer).
void CountWlanLoad(const std::vector<TraceFrame>& trace, PathFigures& f) {
  bool inTransfer = false;
  for (const auto& fr : trace) {
    const bool keLong = fr.bytes.size() >= 4 && fr.bytes[0] == 0x78;
    if (fr.fromHost && keLong && fr.bytes[3] == 0x0C) inTransfer = true;
    if (fr.fromHost && keLong && fr.bytes[3] == 0x0D) break;
    if (!inTransfer) continue;
    f.lineBytes += fr.bytes.size();
    if (fr.fromHost) ++f.hostFrames;
  }
}

// BLE: the SLIP frames after the logger's answer to the transparent-mode command, up to the next
// logger command of the host (the read-back). Each frame is counted as it went over the line: END
// and ESC doubled by escaping, one END byte at the end.
void CountBleLoad(const std::vector<TraceFrame>& trace, PathFigures& f) {
  enum { BeforeHandOver, AwaitAnswer, Dfu } state = BeforeHandOver;
  for (const auto& fr : trace) {
    if (state == BeforeHandOver) {
      if (fr.fromHost && fr.bytes.size() == 8 && fr.bytes[0] == 0x82 && fr.bytes[1] == 0x30) state = AwaitAnswer;
      continue;
    }
    if (state == AwaitAnswer) {
      if (!fr.fromHost) state = Dfu;
      continue;
    }
    if (fr.fromHost && !fr.bytes.empty() && fr.bytes[0] >= 0x80) break; // logger command again
    std::size_t encoded = fr.bytes.size() + 1;
    for (const auto b : fr.bytes) encoded += (b == 0xC0 || b == 0xDB) ? 1 : 0;
    f.lineBytes += encoded;
    if (fr.fromHost) ++f.hostFrames;
  }
}

PathFigures MeasureWlan() {
  PathFigures f;
  f.name = "WLAN (entry 1)";
  const auto run = RunInProcess({"--unit", "wlan", "--pace"}, std::nullopt);
  if (!run || !run->Succeeded()) Fail("the WLAN update did not succeed");
  const auto& st = run->stamps;
  const auto firstProgress =
      std::find_if(st.begin(), st.end(), [](const Stamp& s) { return s.code == zol::cNT_PROGRESS; });
  const auto lastProgress =
      std::find_if(st.rbegin(), st.rend(), [](const Stamp& s) { return s.code == zol::cNT_PROGRESS; });
  if (firstProgress == st.end()) Fail("no WLAN transfer seen");
  // The transfer starts after the last unit text before the first progress (power-on frame
  // handled, begin command next).
  const auto start = std::find_if(std::make_reverse_iterator(firstProgress), st.rend(),
                                  [](const Stamp& s) { return s.code == zol::cNT_TEXT || s.code == zol::cNT_UPDATE; });
  if (start == st.rend()) Fail("no WLAN transfer start seen");
  f.wallMs = Ms(lastProgress->at - start->at);
  f.updaterCpuMs = (lastProgress->cpu - start->cpu) * 1000.0;
  CountWlanLoad(run->trace, f);
  f.boundMs =
      static_cast<double>(f.lineBytes) * 10.0 / cBaud * 1000.0 + cFramePauseMs * static_cast<double>(f.hostFrames);
  return f;
}

PathFigures MeasureBle() {
  PathFigures f;
  f.name = "BLE (entry 3)";
  const auto run = RunInProcess({"--unit", "ble", "--pace"}, std::nullopt);
  if (!run || !run->Succeeded()) Fail("the BLE update did not succeed");
  const Stamp& start = FindText(run->stamps, "Start programming.");
  const Stamp& end = FindText(run->stamps, "Device programmed.");
  f.wallMs = Ms(end.at - start.at);
  f.updaterCpuMs = (end.cpu - start.cpu) * 1000.0;
  f.toolCpuMs = run->childCpuSeconds * 1000.0;
  f.toolMaxRssKb = run->childMaxRssKb;
  CountBleLoad(run->trace, f);
  f.boundMs = static_cast<double>(f.lineBytes) * 10.0 / cBaud * 1000.0;
  return f;
}

void MeasureCancel(PathFigures& f, const std::vector<std::string>& simArgs) {
  const auto run = RunInProcess(simArgs, 10);
  if (!run || !run->cancelSetAt) Fail(std::string("the cancel run of ") + f.name + " did not complete");
  f.cancelLatencyMs = Ms(run->stamps.back().at - *run->cancelSetAt);
  f.cancelFinalCode = run->FinalCode() == zol::cNT_ERROR ? run->FinalValue() : -1;
}

void MeasureCliMemory(PathFigures& f, const std::string& unit) {
  zol::test::SimProcess sim({"--unit", unit, "--no-pace"});
  const auto config = std::filesystem::temp_directory_path() / ("zol-bench-config-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config);
  const auto usage = RunChild({ZOL_CLI_PATH, "--port", sim.Port()},
                              {"ZOL_TEST_FAST_WAITS=1", "XDG_CONFIG_HOME=" + config.string()}, 600s);
  std::filesystem::remove_all(config);
  if (!usage || usage->status != 0) Fail(std::string("the command-line update of ") + f.name + " failed");
  f.cliMaxRssKb = usage->ownPeakRssKb;
}

std::string Percent(const std::optional<double>& v) {
  if (!v) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", *v);
  return buf;
}

} // namespace

int main() try {
  std::fprintf(stderr, "bench_all: BLE transfer ...\n");
  PathFigures ble = MeasureBle(); // first: no other child has been reaped yet (tool's max RSS)
  std::fprintf(stderr, "bench_all: WLAN transfer ...\n");
  PathFigures wlan = MeasureWlan();
  std::fprintf(stderr, "bench_all: cancel runs ...\n");
  MeasureCancel(wlan, {"--unit", "wlan", "--pace"});
  MeasureCancel(ble, {"--unit", "ble", "--pace"});
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::fprintf(stderr, "bench_all: command-line runs ...\n");
  MeasureCliMemory(wlan, "wlan");
  MeasureCliMemory(ble, "ble");

  std::printf("Update paths against the simulator paced at 57600 baud (in-process worker; peak RSS of "
              "zol-ke-update-cli)\n");
  std::printf("%-15s %9s %9s %7s %10s %10s %11s %9s %11s\n", "path", "wall ms", "bound ms", "ratio", "updater%",
              "tool CPU%", "cancel ms", "exit", "peak RSS MB");
  for (const PathFigures* f : {&wlan, &ble}) {
    const std::optional<double> toolShare =
        f->toolCpuMs ? std::optional<double>(100.0 * *f->toolCpuMs / f->wallMs) : std::nullopt;
    std::printf("%-15s %9.0f %9.0f %7.3f %10.2f %10s %11.0f %9d %11.1f\n", f->name, f->wallMs, f->boundMs,
                f->wallMs / f->boundMs, 100.0 * f->updaterCpuMs / f->wallMs, Percent(toolShare).c_str(),
                f->cancelLatencyMs, f->cancelFinalCode, static_cast<double>(f->cliMaxRssKb) / 1024.0);
  }
  std::printf("\n");
  std::printf("WLAN: %zu bytes both ways, %zu host frames (5 ms pause each); updater CPU %.0f ms\n", wlan.lineBytes,
              wlan.hostFrames, wlan.updaterCpuMs);
  std::printf("BLE:  %zu SLIP-encoded bytes both ways, %zu host frames; updater CPU %.0f ms, DFU tool CPU %.0f ms "
              "(whole run), DFU tool peak RSS %.1f MB\n",
              ble.lineBytes, ble.hostFrames, ble.updaterCpuMs, ble.toolCpuMs.value_or(0),
              static_cast<double>(ble.toolMaxRssKb.value_or(0)) / 1024.0);
  std::printf("Peak RSS of this benchmark process (worker in-process, all runs): %.1f MB\n",
              static_cast<double>(self.ru_maxrss) / 1024.0);
  std::printf("cancel: gbCancel set at 10 %% progress; 'exit' is the error code of the final notification "
              "(20 = cancelled); the BLE tool always runs to its end first\n");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_all: %s\n", e.what());
  return 1;
}
