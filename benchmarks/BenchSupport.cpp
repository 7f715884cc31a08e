/*
 * Runs an update, either inside this process or as a child, and collects what the benchmarks
 * measure. In process, a worker reports to a BenchTarget that stamps notifications, releases the
 * waiting caller at a final code and tells the clock when to start skipping one-second sleeps. The
 * run is steered through shared globals such as gbCancel, which are reset before the worker is
 * created, so runs must follow one another. A child program is polled instead, since its peak
 * memory can be read only while it lives.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <thread>

#include "comm/CommThread.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "e2e/ChildProcess.h"
#include "ke/KECommThread.h"
#include "support/SimProcess.h"

namespace zol::bench {

using namespace std::chrono_literals;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double TimevalSeconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

std::uint32_t SkipStartAndSettling::TickMs() { return RealClock().TickMs(); }

void SkipStartAndSettling::SleepMs(std::uint32_t ms) {
  // The strict comparison matters: 2000 ms returns at once, while exactly 1000 ms still sleeps
  // until SkipSeconds() has been called.
  if (ms > 1000) return;                  // start wait
  if (ms == 1000 && skipSeconds_) return; // settling steps
  RealClock().SleepMs(ms);
}

BenchTarget::BenchTarget(SkipStartAndSettling& clock, std::optional<int> cancelAtPercent)
    : clock_(clock), cancelAt_(cancelAtPercent) {}

void BenchTarget::post(std::int32_t code, std::int32_t value) noexcept {
  // Stamped before the lock is taken, so waiting for the mutex does not distort the times.
  Stamp s{code, value, {}, SteadyClock::now(), ProcessCpuSeconds()};
  if (code == cNT_TEXT && value == cTEXT_REPORT) s.text = gsReportText.TakeOldest().value_or("");
  if ((code == cNT_PROGRESS && value == 99) || (code == cNT_TEXT && s.text == "complete")) clock_.SkipSeconds();
  std::lock_guard lock(mutex_);
  // Fires once, at the first value reaching the limit: with 10, progress going from 9 to 12
  // cancels at 12.
  if (cancelAt_ && !cancelSetAt_ && code == cNT_PROGRESS && value >= *cancelAt_) {
    cancelSetAt_ = SteadyClock::now();
    gbCancel = true;
  }
  stamps_.push_back(std::move(s));
  // The final stamp is already stored here, so a caller woken by done_ finds it last in the list.
  if (code == cNT_DONE || code == cNT_ERROR || code == cNT_REPEAT) {
    done_ = true;
    changed_.notify_all();
  }
}

bool BenchTarget::WaitFinal(std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate also covers a final notification that arrived before the wait began.
  return changed_.wait_for(lock, timeout, [this] { return done_; });
}

std::vector<Stamp> BenchTarget::Stamps() {
  std::lock_guard lock(mutex_);
  return stamps_;
}

std::optional<SteadyClock::time_point> BenchTarget::CancelSetAt() {
  std::lock_guard lock(mutex_);
  return cancelSetAt_;
}

bool RunResult::Succeeded() const { return !stamps.empty() && stamps.back().code == cNT_DONE; }
std::int32_t RunResult::FinalCode() const { return stamps.empty() ? -1 : stamps.back().code; }
std::int32_t RunResult::FinalValue() const { return stamps.empty() ? -1 : stamps.back().value; }

std::optional<RunResult> RunInProcess(const std::vector<std::string>& simArgs, std::optional<int> cancelAtPercent) {
  test::SimProcess sim(simArgs);
  SkipStartAndSettling clock;
  BenchTarget target(clock, cancelAtPercent);
  WorkerEnv env = WorkerEnv::Default();
  env.clock = &clock;
  giFirmwareIndex = -1;
  gbReadInfoOnly = false;
  gbCancel = false;
  gsReportText.Clear();
  gsUnitInfoText.Clear();
  rusage before{};
  // These counters accumulate over all children reaped so far, hence the difference of two
  // readings.
  getrusage(RUSAGE_CHILDREN, &before);
  TCommThread::Create(&MakeKECommThread, target, 0, sim.Port(), env);
  const bool ended = target.WaitFinal(600s);
  // Must come before any return, since the worker uses the local clock and target.
  TCommThread::WaitForAllWorkers();
  gbCancel = false;
  if (!ended) return std::nullopt;
  // Taken before the simulator is stopped and reaped: only the DFU tool has ended as a child.
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  RunResult r;
  r.childCpuSeconds = TimevalSeconds(after.ru_utime) + TimevalSeconds(after.ru_stime) -
                      TimevalSeconds(before.ru_utime) - TimevalSeconds(before.ru_stime);
  // A high-water mark cannot be subtracted, so a larger child from an earlier run would still show
  // here.
  r.childMaxRssKb = after.ru_maxrss;
  r.stamps = target.Stamps();
  r.cancelSetAt = target.CancelSetAt();
  sim.Stop();
  r.trace = test::ReadTrace(sim.TracePath());
  return r;
}

std::optional<ChildUsage> RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   std::chrono::seconds timeout) {
  std::vector<std::string> envStrings = test::EnvironmentWith(env);
  const std::vector<char*> envp = test::NullTerminated(envStrings);
  std::vector<std::string> args = argv;
  const std::vector<char*> argp = test::NullTerminated(args);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto start = SteadyClock::now();
  const int rc = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;

  ChildUsage result;
  int raw = 0;
  for (;;) {
    // Returns 0 while the child runs; an interrupted call is simply retried after the sleep.
    const pid_t got = ::wait4(pid, &raw, WNOHANG, &result.usage);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) return std::nullopt;
    // An exited but unreaped child has no VmHWM line and reads as 0; the maximum keeps the earlier
    // sample.
    result.ownPeakRssKb = std::max(result.ownPeakRssKb, PeakRssKbOf(pid));
    if (SteadyClock::now() - start > timeout) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &raw, 0, &result.usage);
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
  result.wallSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  // Death by signal follows the shell convention: SIGKILL (9) gives 137.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return result;
}

long PeakRssKbOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is six characters long; stol skips the blanks and stops at the unit, so "VmHWM:
    // 5120 kB" gives 5120.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

} // namespace zol::bench
