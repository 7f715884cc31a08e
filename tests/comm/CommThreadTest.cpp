// The worker base: thread body, logger transaction and progress step, mostly against a scripted
// logger on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "comm/ByteUtils.h"
#include "comm/CommThread.h"
#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "comm/PortClaimPosix.h"
#include "support/FastClock.h"
#include "support/PtyPair.h"
#include "support/RecordingTarget.h"
#include "support/SleepingProcess.h"

namespace zol {
namespace {

using namespace std::chrono_literals;
using test::FastClock;
using test::Notification;
using test::PtyPair;
using test::RecordingTarget;
using Frame = std::array<std::uint8_t, 8>;

constexpr Frame cNullFrame{};
constexpr Frame cCommand1{0x81, 0, 0, 0, 0, 0, 0, 0xAA};
constexpr std::int32_t cCmd = 7;

Frame WithCrc(Frame f) {
  f[7] = Crc8Maxim(std::span<const std::uint8_t>(f.data(), 7));
  return f;
}

// Plays the logger on the master side: collects every 8-byte frame the worker writes and answers
// each non-null frame with the next scripted answer (nullopt = stays silent). Null frames are never
// answered.
class ScriptedLogger {
public:
  ScriptedLogger(PtyPair& pty, std::vector<std::optional<Frame>> answers)
      : pty_(pty), answers_(std::move(answers)), thread_([this] { Run(); }) {}
  ~ScriptedLogger() { Stop(); }
  ScriptedLogger(const ScriptedLogger&) = delete;
  ScriptedLogger& operator=(const ScriptedLogger&) = delete;

  // Call once the worker is done: takes in what is still on its way and returns every frame seen.
  std::vector<Frame> StopAndTakeFrames() {
    Stop();
    return frames_;
  }

private:
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void Run() {
    std::vector<std::uint8_t> pending;
    std::size_t next = 0;
    for (;;) {
      const auto chunk = pty_.ReadSome(50ms);
      // Ends only on a quiet line, so nothing the worker wrote before Stop is missed.
      if (chunk.empty() && stop_) return;
      pending.insert(pending.end(), chunk.begin(), chunk.end());
      while (pending.size() >= 8) {
        Frame f{};
        std::copy_n(pending.begin(), 8, f.begin());
        pending.erase(pending.begin(), pending.begin() + 8);
        frames_.push_back(f);
        if (f == cNullFrame) continue;
        if (next < answers_.size() && answers_[next]) pty_.Write(*answers_[next]);
        ++next;
      }
    }
  }

  PtyPair& pty_;
  std::vector<std::optional<Frame>> answers_;
  std::vector<Frame> frames_; // written by the logger thread only until it has been joined
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A worker whose job is a function given by the test; it opens the protected members to it.
class ScriptWorker : public TCommThread {
public:
  using Job = std::function<void(ScriptWorker&)>;
  ScriptWorker(INotificationTarget& target, std::int32_t cmd, const std::string& port, const WorkerEnv& env, Job job)
      : TCommThread(target, cmd, port, env), job_(std::move(job)) {}

  using TCommThread::ClosePort;
  using TCommThread::FRxBuffer;
  using TCommThread::ReopenPort;
  using TCommThread::ResetProgress;
  using TCommThread::SendCommand;
  using TCommThread::SetProgress;

protected:
  void DoExecute() override {
    if (job_) job_(*this);
  }

private:
  Job job_;
};

// Runs a worker with the given job to its end on the calling thread.
void RunJob(RecordingTarget& target, const std::string& port, const WorkerEnv& env, ScriptWorker::Job job) {
  TCommThread::RunHere(std::make_unique<ScriptWorker>(target, cCmd, port, env, std::move(job)));
}

// A probe for the final notification: can the port be opened (exclusively) at that moment?
std::function<bool()> PortIsFree(const std::string& path) {
  return [path] { return OpenSerialPort(path, cLoggerBaud).Ok(); };
}

// A probe for the final notification: is the claim on the port given up by then?
std::function<bool()> ClaimIsFree(const std::string& path) {
  return [path] { return ClaimPort(path).Ok(); };
}

// The lock file of a port in the first of the usual places (where a foreign one is put), and
// wherever one of the port exists now.
std::string ForeignLockPath(const std::string& port) {
  return DefaultLockPlaces().front().dir + "/" + LockFileName(ResolvePortDevice(port));
}
std::vector<std::string> ExistingLocks(const std::string& port) {
  std::vector<std::string> found;
  for (const auto& place : DefaultLockPlaces()) {
    const std::string path = place.dir + "/" + LockFileName(ResolvePortDevice(port));
    if (std::filesystem::exists(std::filesystem::symlink_status(path))) found.push_back(path);
  }
  return found;
}
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Delegates to a FastClock and calls a hook on the n-th sleep (counting from 1).
class HookedClock : public IClock {
public:
  HookedClock(std::size_t nth, std::function<void()> hook) : nth_(nth), hook_(std::move(hook)) {}
  std::uint32_t TickMs() override { return fast.TickMs(); }
  void SleepMs(std::uint32_t ms) override {
    if (++count_ == nth_) hook_();
    fast.SleepMs(ms);
  }
  FastClock fast;

private:
  std::size_t nth_;
  std::size_t count_ = 0;
  std::function<void()> hook_;
};

class CommThreadTest : public ::testing::Test {
protected:
  void SetUp() override { gbCancel = false; }
  void TearDown() override {
    gbCancel = false;
    TCommThread::WaitForAllWorkers();
  }

  WorkerEnv Env() {
    WorkerEnv env;
    env.clock = &clock;
    return env;
  }

  PtyPair pty;
  FastClock clock;
  RecordingTarget target;
};

TEST_F(CommThreadTest, WakesTheLoggerWithTwoNullFramesWithoutReading) {
  // No logger answers: the null frames need none, so the (empty) job runs and the run succeeds.
  ScriptedLogger logger(pty, {});
  target.SetFinalProbe(PortIsFree(pty.SlavePath()));
  RunJob(target, pty.SlavePath(), Env(), nullptr);

  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_DONE, cCmd}}));
  EXPECT_EQ(target.FinalProbeResult(), true);
  EXPECT_EQ(clock.Sleeps(), (std::vector<std::uint32_t>{100, 100}));
  EXPECT_EQ(logger.StopAndTakeFrames(), (std::vector<Frame>{cNullFrame, cNullFrame}));
}

TEST_F(CommThreadTest, SilentLoggerGetsFiveAttemptsThenTheRunAsksForARepeat) {
  ScriptedLogger logger(pty, {});
  target.SetFinalProbe(PortIsFree(pty.SlavePath()));
  RunJob(target, pty.SlavePath(), Env(), [](ScriptWorker& w) {
    w.SendCommand(true, 1);
    ADD_FAILURE() << "the transaction should have raised";
  });

  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_REPEAT, cCmd}}));
  EXPECT_EQ(target.FinalProbeResult(), true) << "port still open when the final notification was posted";
  // Two wake-up pauses, then a 100 ms pause between each two of the five attempts.
  EXPECT_EQ(clock.Sleeps(), (std::vector<std::uint32_t>{100, 100, 100, 100, 100, 100}));
  EXPECT_EQ(logger.StopAndTakeFrames(),
            (std::vector<Frame>{cNullFrame, cNullFrame, cCommand1, cCommand1, cCommand1, cCommand1, cCommand1}));
}

TEST_F(CommThreadTest, BadAnswersAreRetriedAndTheGoodOneStaysInTheBuffer) {
  const Frame good = WithCrc({0x01, 0x00, 0x66, 0x17, 0x01, 0x08, 0x00, 0x00});
  Frame badCrc = good;
  badCrc[7] ^= 0x01;
  ScriptedLogger logger(pty, {badCrc, std::nullopt, good});
  Frame seen{};
  RunJob(target, pty.SlavePath(), Env(), [&](ScriptWorker& w) {
    EXPECT_TRUE(w.SendCommand(true, 1));
    std::copy_n(w.FRxBuffer.begin(), 8, seen.begin());
  });

  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_DONE, cCmd}}));
  EXPECT_EQ(seen, good);
  EXPECT_EQ(logger.StopAndTakeFrames(), (std::vector<Frame>{cNullFrame, cNullFrame, cCommand1, cCommand1, cCommand1}));
}

TEST_F(CommThreadTest, ExceptionFlagEndsTheRunAtOnce) {
  // Any answer byte 0 with bit 5 set counts, whatever the other bits say.
  for (const std::uint8_t first : {std::uint8_t{0x20}, std::uint8_t{0x21}, std::uint8_t{0xFF}}) {
    target.Clear();
    ScriptedLogger logger(pty, {WithCrc({first, 0, 0, 0, 0, 0, 0, 0})});
    std::string message = "none";
    RunJob(target, pty.SlavePath(), Env(), [&](ScriptWorker& w) {
      try {
        w.SendCommand(true, 3, 0x30, 0x02);
      } catch (const EZol& e) {
        message = e.what();
        throw;
      }
    });
    EXPECT_EQ(message, "ZOL Exception!");
    EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_ERROR, cEX_LOGGER_NOT_READY}})) << int{first};
    EXPECT_EQ(logger.StopAndTakeFrames(),
              (std::vector<Frame>{cNullFrame, cNullFrame, Frame{0x83, 0x30, 0x02, 0, 0, 0, 0, 0xBE}}));
  }
}

TEST_F(CommThreadTest, CancelBetweenAttemptsStopsBeforeTheNextFrame) {
  ScriptedLogger logger(pty, {});
  // Sleeps 1 and 2 are the wake-up pauses; sleep 3 is the pause after the first failed attempt.
  HookedClock hooked(3, [] { gbCancel = true; });
  WorkerEnv env;
  env.clock = &hooked;
  RunJob(target, pty.SlavePath(), env, [](ScriptWorker& w) { w.SendCommand(true, 1); });

  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_ERROR, cEX_CANCEL}}));
  EXPECT_EQ(logger.StopAndTakeFrames(), (std::vector<Frame>{cNullFrame, cNullFrame, cCommand1}));
}

TEST_F(CommThreadTest, CancelAlreadySetStopsTheWakeUp) {
  gbCancel = true;
  RunJob(target, pty.SlavePath(), Env(), [](ScriptWorker&) { ADD_FAILURE() << "job must not run"; });
  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_ERROR, cEX_CANCEL}}));
  EXPECT_TRUE(pty.ReadExact(1, 100ms).empty());
}

TEST_F(CommThreadTest, MissingPortEndsWithErrorTenOnly) {
  RunJob(target, "/dev/zol-no-such-port", Env(), [](ScriptWorker&) { ADD_FAILURE() << "job must not run"; });
  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_ERROR, cEX_PORT}}));
}

TEST_F(CommThreadTest, HowTheJobEndsDecidesTheOneFinalNotification) {
  struct Case {
    const char* what;
    std::function<void()> end;
    Notification expected;
  };
  const std::vector<Case> cases = {
      {"returns", [] {}, {cNT_DONE, cCmd}},
      {"EZol with a code", [] { throw EZol(cEX_NO_IMAGE); }, {cNT_ERROR, cEX_NO_IMAGE}},
      {"EZol with a message", [] { throw EZol(cEX_KE_STATE, "state 12"); }, {cNT_ERROR, cEX_KE_STATE}},
      {"EZol 30 asks for a repeat", [] { throw EZol(cEX_RETRY); }, {cNT_REPEAT, cCmd}},
      {"foreign std::exception", [] { throw std::runtime_error("boom"); }, {cNT_ERROR, cEX_OTHER}},
      {"not an exception class", [] { throw 42; }, {cNT_ERROR, cEX_OTHER}},
  };
  for (const auto& c : cases) {
    target.Clear();
    target.SetFinalProbe([port = pty.SlavePath()] { return PortIsFree(port)() && ClaimIsFree(port)(); });
    RunJob(target, pty.SlavePath(), Env(), [&](ScriptWorker&) { c.end(); });
    EXPECT_EQ(target.Snapshot(), std::vector<Notification>{c.expected}) << c.what;
    EXPECT_EQ(target.FinalProbeResult(), true) << c.what << ": port or claim still held at the final notification";
    EXPECT_TRUE(ExistingLocks(pty.SlavePath()).empty()) << c.what;
  }
}

TEST_F(CommThreadTest, APortClaimedByAnotherProgramEndsWithTenAndNamesTheHolder) {
  test::SleepingProcess other;
  const std::string lock = ForeignLockPath(pty.SlavePath());
  WriteText(lock, LockContent(other.Pid()));
  std::vector<PortRefusal> refusals; // told on the worker's thread, read after the run
  WorkerEnv env = Env();
  env.onPortRefused = [&refusals](const PortRefusal& r) { refusals.push_back(r); };
  ScriptedLogger logger(pty, {});
  RunJob(target, pty.SlavePath(), env, [](ScriptWorker&) { ADD_FAILURE() << "job must not run"; });
  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_ERROR, cEX_PORT}}));
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].kind, PortRefusal::Kind::Held);
  EXPECT_EQ(refusals[0].reason, "in use by sleep, pid " + std::to_string(other.Pid()));
  EXPECT_EQ(ReadText(lock), LockContent(other.Pid())) << "the other program's lock stays";
  EXPECT_TRUE(logger.StopAndTakeFrames().empty()) << "nothing was written to the port";
  std::filesystem::remove(lock);
}

TEST_F(CommThreadTest, TheClaimReplacesAStaleLockAndLastsWhileThePortIsClosed) {
  WriteText(ForeignLockPath(pty.SlavePath()), LockContent(test::DeadPid()));
  std::vector<std::string> locksDuringRun;
  std::string content;
  bool claimRefused = false;
  RunJob(target, pty.SlavePath(), Env(), [&](ScriptWorker& w) {
    w.ClosePort(); // as before the DFU tool's run
    locksDuringRun = ExistingLocks(pty.SlavePath());
    if (!locksDuringRun.empty()) content = ReadText(locksDuringRun.front());
    claimRefused = !ClaimPort(pty.SlavePath()).Ok();
  });
  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_DONE, cCmd}}));
  EXPECT_EQ(locksDuringRun.size(), 1u);
  EXPECT_EQ(content, LockContent(::getpid()));
  EXPECT_TRUE(claimRefused) << "the port was free for others while closed";
  EXPECT_TRUE(ExistingLocks(pty.SlavePath()).empty());
}

TEST_F(CommThreadTest, ReopenChangesTheBaudRateAndFailsWithTen) {
  std::vector<std::uint32_t> bauds;
  bool failReopen = false;
  WorkerEnv env = Env();
  env.openPort = [&](const std::string& name, std::uint32_t baud) -> Result<SerialPortPtr> {
    bauds.push_back(baud);
    if (failReopen && bauds.size() > 1) return Fail("no such port");
    return OpenSerialPort(name, baud);
  };
  std::vector<PortRefusal> refusals;
  env.onPortRefused = [&refusals](const PortRefusal& r) { refusals.push_back(r); };

  RunJob(target, pty.SlavePath(), env, [](ScriptWorker& w) {
    w.ReopenPort(57600);
    w.ClosePort();
    w.ClosePort(); // harmless
    w.ReopenPort(9600);
  });
  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_DONE, cCmd}}));
  EXPECT_EQ(bauds, (std::vector<std::uint32_t>{9600, 57600, 9600}));

  bauds.clear();
  target.Clear();
  failReopen = true;
  RunJob(target, pty.SlavePath(), env, [](ScriptWorker& w) { w.ReopenPort(57600); });
  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_ERROR, cEX_PORT}}));
  // The reason of the failed reopen comes with the refusal.
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].kind, PortRefusal::Kind::CannotOpen);
  EXPECT_EQ(refusals[0].reason, "no such port");
}

TEST_F(CommThreadTest, TransactionOnAClosedPortIsAPortError) {
  RunJob(target, pty.SlavePath(), Env(), [](ScriptWorker& w) {
    w.ClosePort();
    w.SendCommand(true, 1);
  });
  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_ERROR, cEX_PORT_IO}}));
}

// A port whose calls fail or fall short on demand: the faults a pseudo-terminal cannot produce.
struct FaultyPort : ISerialPort {
  enum class Fault { None, ClearFails, PurgeFails, WriteFails, WriteShort, ReadFails };
  explicit FaultyPort(Fault f, int* writes) : fault(f), writeCount(writes) {}
  std::optional<std::size_t> WriteTimed(std::span<const std::uint8_t> data) override {
    ++*writeCount;
    if (fault == Fault::WriteFails) return std::nullopt;
    if (fault == Fault::WriteShort) return data.size() - 1;
    return data.size();
  }
  std::optional<std::size_t> ReadTimed(std::span<std::uint8_t>) override {
    if (fault == Fault::ReadFails) return std::nullopt;
    return 0;
  }
  bool ClearErrors() override { return fault != Fault::ClearFails; }
  bool Purge() override { return fault != Fault::PurgeFails; }
  Fault fault;
  int* writeCount;
};

TEST_F(CommThreadTest, PortCallFailuresEndTheRunButShortWritesAreRetried) {
  using Fault = FaultyPort::Fault;
  struct Case {
    Fault fault;
    Notification expected;
    int writes; // frames attempted on the line in all
  };
  const std::vector<Case> cases = {
      {Fault::ClearFails, {cNT_ERROR, cEX_PORT_IO}, 0},
      {Fault::PurgeFails, {cNT_ERROR, cEX_PORT_IO}, 0},
      {Fault::WriteFails, {cNT_ERROR, cEX_PORT_IO}, 1},
      // Even the first null frame retries a short write, five times, and then asks for a repeat.
      {Fault::WriteShort, {cNT_REPEAT, cCmd}, 5},
      // The null frames read nothing; the job's transaction fails on its first read.
      {Fault::ReadFails, {cNT_ERROR, cEX_PORT_IO}, 3},
  };
  for (const auto& c : cases) {
    target.Clear();
    int writes = 0;
    WorkerEnv env = Env();
    env.openPort = [&](const std::string&, std::uint32_t) -> SerialPortPtr {
      return std::make_unique<FaultyPort>(c.fault, &writes);
    };
    RunJob(target, "fake", env, [](ScriptWorker& w) { w.SendCommand(true, 1); });
    EXPECT_EQ(target.Snapshot(), std::vector<Notification>{c.expected}) << static_cast<int>(c.fault);
    EXPECT_EQ(writes, c.writes) << static_cast<int>(c.fault);
  }
}

TEST_F(CommThreadTest, PortCallFailuresNameTheFailedCall) {
  using Fault = FaultyPort::Fault;
  const std::vector<std::pair<Fault, std::string>> cases = {
      {Fault::ClearFails, "ClearCommError"},
      {Fault::PurgeFails, "PurgeComm"},
      {Fault::WriteFails, "WriteFile"},
      {Fault::ReadFails, "ReadFile"},
  };
  for (const auto& [fault, name] : cases) {
    int writes = 0;
    WorkerEnv env = Env();
    env.openPort = [&](const std::string&, std::uint32_t) -> SerialPortPtr {
      return std::make_unique<FaultyPort>(fault, &writes);
    };
    ScriptWorker w(target, cCmd, "fake", env, nullptr);
    w.ReopenPort(cLoggerBaud);
    try {
      w.SendCommand(true, 1);
      ADD_FAILURE() << name << ": no exception";
    } catch (const EZol& e) {
      EXPECT_EQ(e.iException, cEX_PORT_IO) << name;
      EXPECT_EQ(std::string(e.what()), name);
    }
  }
}

TEST_F(CommThreadTest, ProgressIsPostedOnlyWhenThePercentageChanges) {
  ScriptWorker w(target, cCmd, pty.SlavePath(), Env(), nullptr);
  struct Step {
    std::int32_t position, total;
    std::optional<std::int32_t> posted;
  };
  const std::vector<Step> steps = {
      {0, 100, std::nullopt},       // 0 right after the reset: nothing
      {1, 100, std::nullopt},       // 99/100 truncates to 0
      {50, 100, 49},                //
      {50, 100, std::nullopt},      // unchanged
      {200, 100, 99},               // beyond the total
      {5, 0, 0},                    // total 0 yields 0
      {0, 0, std::nullopt},         //
      {-5, 10, std::nullopt},       // below 0 becomes 0
      {30'000'000, 40'000'000, 74}, // no overflow of position × 99
      {1, -1, 0},                   // negative result clamps to 0
  };
  w.ResetProgress();
  for (const auto& s : steps) {
    target.Clear();
    w.SetProgress(s.position, s.total);
    const auto expected = s.posted ? std::vector<Notification>{{cNT_PROGRESS, *s.posted}} : std::vector<Notification>{};
    EXPECT_EQ(target.Snapshot(), expected) << s.position << "/" << s.total;
  }
  // ResetProgress posts nothing but makes 0 the last value again.
  target.Clear();
  w.SetProgress(50, 100);
  w.ResetProgress();
  w.SetProgress(0, 100);
  EXPECT_EQ(target.Snapshot(), (std::vector<Notification>{{cNT_PROGRESS, 49}}));
}

// Workers made through a class function, as the front ends do.
std::unique_ptr<TCommThread> MakeProgressWorker(INotificationTarget& target, std::int32_t cmd, const std::string& port,
                                                const WorkerEnv& env) {
  return std::make_unique<ScriptWorker>(target, cmd, port, env, [](ScriptWorker& w) {
    for (int i = 0; i <= 10; ++i) w.SetProgress(i, 10);
  });
}

TEST_F(CommThreadTest, CreateRunsTheWorkerOnItsOwnThread) {
  target.SetFinalProbe(PortIsFree(pty.SlavePath()));
  const auto caller = std::this_thread::get_id();
  std::thread::id poster;
  target.SetOnPost([&](const Notification& n) {
    if (test::IsFinal(n.code)) poster = std::this_thread::get_id();
  });
  TCommThread::Create(&MakeProgressWorker, target, 3, pty.SlavePath(), Env());
  const auto got = target.WaitFinal(30s);
  TCommThread::WaitForAllWorkers();

  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), (Notification{cNT_DONE, 3}));
  EXPECT_EQ(got.size(), 11u); // progress 9, 19, ..., 99, then done
  EXPECT_EQ(got.front(), (Notification{cNT_PROGRESS, 9}));
  EXPECT_EQ(target.FinalCount(), 1u);
  EXPECT_EQ(target.FinalProbeResult(), true);
  EXPECT_NE(poster, caller);
}

TEST_F(CommThreadTest, WorkersRunOneAfterAnotherOnTheSamePort) {
  // Each run starts the next one from its final notification, like a repeat does: the port must be
  // free by then. Finished workers are collected when the next one is created. The finals are taken
  // in the hook, in the order the runs posted them: the recording target stores a notification only
  // after its hook returns, by which time the next run may already have posted its own.
  std::mutex finalsMutex;
  std::vector<Notification> finals;
  target.SetOnPost([&](const Notification& n) {
    if (!test::IsFinal(n.code)) return;
    int next = 0;
    {
      std::lock_guard lock(finalsMutex);
      finals.push_back(n);
      next = static_cast<int>(finals.size());
    }
    if (n.code == cNT_DONE && next < 3) TCommThread::Create(&MakeProgressWorker, target, next, pty.SlavePath(), Env());
  });
  TCommThread::Create(&MakeProgressWorker, target, 0, pty.SlavePath(), Env());
  ASSERT_TRUE(target.WaitCount(33, 60s));
  TCommThread::WaitForAllWorkers();
  std::lock_guard lock(finalsMutex);
  EXPECT_EQ(finals, (std::vector<Notification>{{cNT_DONE, 0}, {cNT_DONE, 1}, {cNT_DONE, 2}}));
}

TEST(CommThreadCreate, RefusesAMissingClass) {
  RecordingTarget target;
  EXPECT_THROW(TCommThread::Create(nullptr, target, 0, "x"), std::invalid_argument);
  EXPECT_TRUE(target.Snapshot().empty());
}

} // namespace
} // namespace zol
