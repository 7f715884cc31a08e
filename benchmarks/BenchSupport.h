#pragma once
// Pieces shared by the benchmark runs: a clock that skips only the start-up and settling waits, a
// notification target that stamps every notification with the wall and CPU time, one in-process
// update against a fresh paced simulator, and a child process whose resource use is collected.
#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comm/Clock.h"
#include "comm/NotificationTarget.h"
#include "e2e/SimTrace.h"

namespace zol::bench {

using SteadyClock = std::chrono::steady_clock;

inline constexpr double cBaud = 57600.0;

double ProcessCpuSeconds();
double Ms(SteadyClock::duration d);
double TimevalSeconds(const timeval& tv);

// The 2 s start wait is always skipped; the one-second steps (the settling time) only once
// SkipSeconds() was called, so that the BLE path's one-second hand-over pause before the tool
// starts stays real. Short sleeps and all time-outs are real.
class SkipStartAndSettling : public IClock {
public:
  std::uint32_t TickMs() override;
  void SleepMs(std::uint32_t ms) override;
  void SkipSeconds() { skipSeconds_ = true; }

private:
  std::atomic<bool> skipSeconds_{false};
};

struct Stamp {
  std::int32_t code = 0;
  std::int32_t value = 0;
  std::string text; // report text of cNT_TEXT with value 0
  SteadyClock::time_point at;
  double cpu = 0;
};

// Records the notifications. Takes the report texts from their queue as the window would. Can
// set gbCancel once a progress value is reached; tells the clock when the settling time begins
// (progress 99 of the WLAN path, "complete" of the BLE path).
class BenchTarget : public INotificationTarget {
public:
  BenchTarget(SkipStartAndSettling& clock, std::optional<int> cancelAtPercent);
  void post(std::int32_t code, std::int32_t value) noexcept override;
  bool WaitFinal(std::chrono::seconds timeout);
  std::vector<Stamp> Stamps();
  std::optional<SteadyClock::time_point> CancelSetAt();

private:
  SkipStartAndSettling& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Stamp> stamps_;
  bool done_ = false;
  std::optional<int> cancelAt_;
  std::optional<SteadyClock::time_point> cancelSetAt_;
};

struct RunResult {
  std::vector<Stamp> stamps;
  std::vector<test::TraceFrame> trace;
  std::optional<SteadyClock::time_point> cancelSetAt;
  double childCpuSeconds = 0; // CPU of the children reaped during the run (the DFU tool)
  long childMaxRssKb = 0;     // max RSS of the largest child reaped so far
  bool Succeeded() const;
  std::int32_t FinalCode() const; // code of the last notification, -1 when none
  std::int32_t FinalValue() const;
};

// One update in this process against a fresh simulator started with simArgs.
std::optional<RunResult> RunInProcess(const std::vector<std::string>& simArgs, std::optional<int> cancelAtPercent);

// Runs argv to its end with extra environment entries (output discarded); returns its exit
// status and its resource use, or none when it could not be started or did not end in time.
// The child's own peak RSS is sampled from /proc while it runs (the rusage of wait4 also holds the
// largest of its own children, e.g. the DFU tool the updater starts).
struct ChildUsage {
  int status = -1;
  rusage usage{};
  long ownPeakRssKb = 0;
  double wallSeconds = 0;
};
std::optional<ChildUsage> RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   std::chrono::seconds timeout);

// The high-water mark of the resident set of a running process (VmHWM), 0 when unknown.
long PeakRssKbOf(pid_t pid);

} // namespace zol::bench
