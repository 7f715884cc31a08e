// WLAN transfer of catalogue entry 1 against the simulator, paced at the real 57600 baud.
// Prints: the transfer's wall time against the line-rate bound (bytes both ways x 10 bits / 57600
// plus the 5 ms pause after every frame the host sends), the updater's CPU time during the transfer
// as a share of the wall time, and the cancel latency (from setting gbCancel during the transfer to
// the final notification).
//
// The worker runs in this process (so its CPU time is this process's), the simulator in its own.
// The start wait and the settling time are skipped by a clock that does not sleep for waits of a
// second or more; the KE link's time-outs and pauses stay real.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comm/CommThread.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "e2e/SimTrace.h"
#include "support/SimProcess.h"
#include "ke/KECommThread.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr double cBaud = 57600.0;
constexpr double cFramePauseMs = 5.0;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Skips long waits (start wait, settling), keeps short ones (frame pauses) and time-outs real.
class SkipLongWaits : public zol::IClock {
public:
  std::uint32_t TickMs() override { return zol::RealClock().TickMs(); }
  void SleepMs(std::uint32_t ms) override {
    if (ms < 1000) zol::RealClock().SleepMs(ms);
  }
};

struct Stamp {
  std::int32_t code;
  std::int32_t value;
  SteadyClock::time_point at;
  double cpu;
};

// Records notifications with their time and the process CPU time; can set gbCancel once a given
// progress value arrives.
class BenchTarget : public zol::INotificationTarget {
public:
  explicit BenchTarget(std::optional<int> cancelAtPercent = std::nullopt) : cancelAt_(cancelAtPercent) {}

  void post(std::int32_t code, std::int32_t value) noexcept override {
    const auto now = SteadyClock::now();
    const double cpu = CpuSeconds();
    std::lock_guard lock(mutex_);
    if (cancelAt_ && !cancelSetAt_ && code == zol::cNT_PROGRESS && value >= *cancelAt_) {
      cancelSetAt_ = SteadyClock::now();
      zol::gbCancel = true;
    }
    stamps_.push_back({code, value, now, cpu});
    if (code == zol::cNT_DONE || code == zol::cNT_ERROR || code == zol::cNT_REPEAT) {
      done_ = true;
      changed_.notify_all();
    }
  }

  bool WaitFinal(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return done_; });
  }
  std::vector<Stamp> Stamps() {
    std::lock_guard lock(mutex_);
    return stamps_;
  }
  std::optional<SteadyClock::time_point> CancelSetAt() {
    std::lock_guard lock(mutex_);
    return cancelSetAt_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Stamp> stamps_;
  bool done_ = false;
  std::optional<int> cancelAt_;
  std::optional<SteadyClock::time_point> cancelSetAt_;
};

// Runs one update against a fresh simulator; returns the recorded notifications.
std::optional<std::vector<Stamp>> RunOnce(BenchTarget& target, std::vector<zol::test::TraceFrame>* trace) {
  zol::test::SimProcess sim({"--pace"});
  static SkipLongWaits clock;
  zol::WorkerEnv env = zol::WorkerEnv::Default();
  env.clock = &clock;
  zol::giFirmwareIndex = -1;
  zol::gbReadInfoOnly = false;
  zol::gbCancel = false;
  zol::gsReportText.Clear();
  zol::gsUnitInfoText.Clear();
  zol::TCommThread::Create(&zol::MakeKECommThread, target, 0, sim.Port(), env);
  const bool ended = target.WaitFinal(600s);
  zol::TCommThread::WaitForAllWorkers();
  if (!ended) return std::nullopt;
  if (trace != nullptr) *trace = zol::test::ReadTrace(sim.TracePath());
  return target.Stamps();
}

// Bytes both ways and the host's frame count from the begin command up to the answer of the last
// data command.
struct LineLoad {
  std::size_t bytes = 0;
  std::size_t hostFrames = 0;
};

LineLoad TransferLoad(const std::vector<zol::test::TraceFrame>& trace) {
  LineLoad load;
  bool inTransfer = false;
  for (const auto& f : trace) {
    const bool keLong = f.bytes.size() >= 4 && f.bytes[0] == 0x78;
    if (f.fromHost && keLong && f.bytes[3] == 0x0C) inTransfer = true;   // begin
    if (f.fromHost && keLong && f.bytes[3] == 0x0D) break;              // end: not part of it
    if (!inTransfer) continue;
    load.bytes += f.bytes.size();
    if (f.fromHost) ++load.hostFrames;
  }
  return load;
}

double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main() try {
  // 1. A whole transfer.
  BenchTarget target;
  std::vector<zol::test::TraceFrame> trace;
  const auto stamps = RunOnce(target, &trace);
  if (!stamps || stamps->empty() || stamps->back().code != zol::cNT_DONE) {
    std::fprintf(stderr, "the update did not succeed (final code %d)\n",
                 stamps && !stamps->empty() ? stamps->back().code : -1);
    return 1;
  }
  // The transfer: from the last unit text before the first progress (power-on frame handled, begin
  // command next) to the last progress notification (answer to the last data command).
  const auto firstProgress = std::find_if(stamps->begin(), stamps->end(),
                                          [](const Stamp& s) { return s.code == zol::cNT_PROGRESS; });
  const auto lastProgress = std::find_if(stamps->rbegin(), stamps->rend(),
                                         [](const Stamp& s) { return s.code == zol::cNT_PROGRESS; });
  auto start = std::find_if(std::make_reverse_iterator(firstProgress), stamps->rend(),
                            [](const Stamp& s) { return s.code == zol::cNT_TEXT || s.code == zol::cNT_UPDATE; });
  if (firstProgress == stamps->end() || start == stamps->rend()) {
    std::fprintf(stderr, "no transfer seen\n");
    return 1;
  }
  const double wallMs = Ms(lastProgress->at - start->at);
  const double cpuMs = (lastProgress->cpu - start->cpu) * 1000.0;
  const LineLoad load = TransferLoad(trace);
  const double boundMs = static_cast<double>(load.bytes) * 10.0 / cBaud * 1000.0 +
                         cFramePauseMs * static_cast<double>(load.hostFrames);

  // 2. Cancel latency at a few points of the transfer.
  std::vector<double> latencies;
  std::vector<int> finals;
  for (const int percent : {5, 10, 15}) {
    BenchTarget cancelling(percent);
    const auto run = RunOnce(cancelling, nullptr);
    const auto setAt = cancelling.CancelSetAt();
    if (!run || run->empty() || !setAt) {
      std::fprintf(stderr, "cancel run at %d%% did not complete\n", percent);
      return 1;
    }
    latencies.push_back(Ms(run->back().at - *setAt));
    finals.push_back(run->back().code == zol::cNT_ERROR ? run->back().value : -run->back().code);
  }

  std::printf("WLAN transfer of entry 1, simulator paced at 57600 baud\n");
  std::printf("%-44s %12s\n", "figure", "value");
  std::printf("%-44s %12zu\n", "bytes on the line (both ways)", load.bytes);
  std::printf("%-44s %12zu\n", "frames sent by the host", load.hostFrames);
  std::printf("%-44s %10.0f ms\n", "line-rate bound", boundMs);
  std::printf("%-44s %10.0f ms\n", "wall time of the transfer", wallMs);
  std::printf("%-44s %11.3f x\n", "wall time / bound", wallMs / boundMs);
  std::printf("%-44s %10.0f ms\n", "updater CPU time during the transfer", cpuMs);
  std::printf("%-44s %11.2f %%\n", "CPU time / wall time", 100.0 * cpuMs / wallMs);
  for (std::size_t i = 0; i < latencies.size(); ++i) {
    char label[64];
    std::snprintf(label, sizeof label, "cancel latency at %d%% (error code %d)", 5 * static_cast<int>(i + 1), finals[i]);
    std::printf("%-44s %10.1f ms\n", label, latencies[i]);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_wlan: %s\n", e.what());
  return 1;
}
