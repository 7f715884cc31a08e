#include "comm/CommThread.h"

#include "comm/PortPresence.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "comm/ByteUtils.h"
#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "comm/TracedSerialPort.h"

namespace zol {

namespace {

constexpr int cSendAttempts = 5;
constexpr std::uint32_t cRetryPauseMs = 100;
constexpr std::uint32_t cNullFramePauseMs = 100;
constexpr std::size_t cFrameSize = 8;
constexpr std::uint8_t cExceptionFlag = 0x20;

// Every thread started by Create, so that the program (and tests) can wait for the workers before
// shutting down. Finished threads are joined whenever a new worker is created.
class WorkerRegistry {
public:
  static WorkerRegistry& Instance() {
    static WorkerRegistry registry;
    return registry;
  }

  ~WorkerRegistry() {
    // Reached only at process exit. A worker still running then cannot be joined without possibly
    // waiting for its time-outs; let it go instead of terminating the process.
    for (auto& w : workers_) {
      if (w.thread.joinable()) w.thread.detach();
    }
  }

  void Start(std::unique_ptr<TCommThread> worker, void (*run)(std::unique_ptr<TCommThread>)) {
    std::vector<std::thread> finished;
    std::lock_guard lock(mutex_);
    TakeFinished(finished);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([run, done, w = std::move(worker)]() mutable {
      run(std::move(w));
      done->store(true);
    });
    workers_.push_back(Worker{std::move(t), std::move(done)});
    // The finished threads have left their bodies; joining them only collects the rest.
    for (auto& f : finished) f.join();
  }

  void WaitAll() {
    const auto self = std::this_thread::get_id();
    for (;;) {
      std::vector<Worker> all;
      {
        std::lock_guard lock(mutex_);
        // A worker cannot wait for itself; keep it in the list.
        auto mine = std::stable_partition(workers_.begin(), workers_.end(),
                                          [&](const Worker& w) { return w.thread.get_id() == self; });
        all.assign(std::make_move_iterator(mine), std::make_move_iterator(workers_.end()));
        workers_.erase(mine, workers_.end());
      }
      if (all.empty()) return;
      for (auto& w : all) w.thread.join();
    }
  }

private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void TakeFinished(std::vector<std::thread>& out) {
    auto live = std::partition(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.done->load(); });
    for (auto it = live; it != workers_.end(); ++it) out.push_back(std::move(it->thread));
    workers_.erase(live, workers_.end());
  }

  std::mutex mutex_;
  std::vector<Worker> workers_;
};

} // namespace

const WorkerEnv& WorkerEnv::Default() {
  static const WorkerEnv env = [] {
    WorkerEnv e;
    e.clock = &RealClock();
    e.openPort = &OpenSerialPort;
    return e;
  }();
  return env;
}

TCommThread::TCommThread(INotificationTarget& hWindow, std::int32_t cmd, std::string sPort, const WorkerEnv& env)
    : FCmd(cmd), FhWindow(hWindow), FsPort(std::move(sPort)), FEnv(env) {
  if (FEnv.clock == nullptr) FEnv.clock = &RealClock();
  if (!FEnv.openPort) FEnv.openPort = &OpenSerialPort;
  if (FEnv.trace) FEnv.openPort = TracedOpener(std::move(FEnv.openPort), FEnv.trace);
}

TCommThread::~TCommThread() { ClosePort(); }

void TCommThread::Create(TCommThreadClass cls, INotificationTarget& hWindow, std::int32_t cmd, const std::string& sPort,
                         const WorkerEnv& env) {
  if (cls == nullptr) throw std::invalid_argument("TCommThread::Create: no worker class");
  auto worker = cls(hWindow, cmd, sPort, env);
  if (!worker) throw std::invalid_argument("TCommThread::Create: the worker class made no worker");
  WorkerRegistry::Instance().Start(std::move(worker), &TCommThread::RunHere);
}

void TCommThread::RunHere(std::unique_ptr<TCommThread> worker) {
  if (worker) worker->Execute();
  // The worker is freed here, after its final notification; it no longer touches the target.
}

void TCommThread::WaitForAllWorkers() { WorkerRegistry::Instance().WaitAll(); }

void TCommThread::Execute() {
  std::int32_t code = cNT_DONE;
  std::int32_t value = FCmd;
  try {
    // A port that another program holds (or another updater has claimed) is refused like one that
    // cannot be opened; the front end may name the holder.
    Result<PortClaim> claim = ClaimPort(FsPort);
    if (!claim) RefusePort(PortRefusal::Kind::Held, claim.Reason());
    FPortClaim = std::move(*claim);
    OpenPort(cLoggerBaud);
    try {
      ResetProgress();
      // Wake the logger: two null frames, no answer expected.
      SendCommand(false, cNullFrameCommand);
      SleepMs(cNullFramePauseMs);
      SendCommand(false, cNullFrameCommand);
      SleepMs(cNullFramePauseMs);
      DoExecute();
    } catch (...) {
      // A failure with the port's device gone (looked at before the port is closed, while a
      // device that stays is still there): the logger was unplugged during the run.
      if (FEnv.onPortGone && !PortPresent(FsPort)) FEnv.onPortGone();
      ClosePort();
      throw;
    }
    ClosePort();
  } catch (const EZol& e) {
    ClosePort();
    if (e.iException == cEX_RETRY) {
      code = cNT_REPEAT;
      value = FCmd;
    } else {
      code = cNT_ERROR;
      value = e.iException;
    }
  } catch (...) {
    ClosePort();
    code = cNT_ERROR;
    value = cEX_OTHER;
  }
  // The port is closed on every path by now and the claim given up: the receiver may start a new
  // worker on it at once.
  FPortClaim.Release();
  Post(code, value);
}

bool TCommThread::SendCommand(bool answer, std::uint8_t cmd, std::uint8_t d1, std::uint8_t d2, std::uint8_t d3,
                              std::uint8_t d4, std::uint8_t d5, std::uint8_t d6) {
  if (cmd == cNullFrameCommand) {
    std::fill_n(FTxBuffer.begin(), cFrameSize, std::uint8_t{0});
  } else {
    FTxBuffer[0] = static_cast<std::uint8_t>(cmd | 0x80u);
    FTxBuffer[1] = d1;
    FTxBuffer[2] = d2;
    FTxBuffer[3] = d3;
    FTxBuffer[4] = d4;
    FTxBuffer[5] = d5;
    FTxBuffer[6] = d6;
    FTxBuffer[7] = Crc8Maxim(std::span<const std::uint8_t>(FTxBuffer.data(), cFrameSize - 1));
  }
  for (int attempt = 1;; ++attempt) {
    if (gbCancel.load()) throw EZol(cEX_CANCEL);
    if (SendCommandOnce(answer)) return true;
    if (attempt >= cSendAttempts) throw EZol(cEX_RETRY);
    SleepMs(cRetryPauseMs);
  }
}

bool TCommThread::SendCommandOnce(bool answer) {
  // Without an open port every call on it fails, starting with the first one.
  if (!FhPort || !FhPort->ClearErrors()) throw EZol(cEX_PORT_IO, "ClearCommError");
  // Drop stale bytes, such as a late answer to an earlier attempt.
  if (!FhPort->Purge()) throw EZol(cEX_PORT_IO, "PurgeComm");

  const auto written = FhPort->WriteTimed(std::span<const std::uint8_t>(FTxBuffer.data(), cFrameSize));
  if (!written) throw EZol(cEX_PORT_IO, "WriteFile");
  if (*written < cFrameSize) return false;
  if (!answer) return true;

  const auto got = FhPort->ReadTimed(std::span<std::uint8_t>(FRxBuffer.data(), cFrameSize));
  if (!got) throw EZol(cEX_PORT_IO, "ReadFile");
  if (*got < cFrameSize) return false;
  if (Crc8Maxim(std::span<const std::uint8_t>(FRxBuffer.data(), cFrameSize - 1)) != FRxBuffer[cFrameSize - 1]) {
    return false;
  }
  if ((FRxBuffer[0] & cExceptionFlag) != 0) throw EZol(cEX_LOGGER_NOT_READY, "ZOL Exception!");
  return true;
}

void TCommThread::SetProgress(std::int32_t position, std::int32_t total) {
  // Worked out in 64 bits: position × 99 would overflow 32 bits for positions above about 21.7
  // million and turn into a wrong percentage. For every smaller position the result is the same.
  std::int64_t p = 0;
  if (total != 0) p = static_cast<std::int64_t>(position) * 99 / total;
  const auto percent = static_cast<std::int32_t>(std::clamp<std::int64_t>(p, 0, 99));
  if (percent != FnProgres) {
    FnProgres = percent;
    Post(cNT_PROGRESS, percent);
  }
}

void TCommThread::ResetProgress() { FnProgres = 0; }

void TCommThread::ReopenPort(std::uint32_t baud) {
  ClosePort();
  OpenPort(baud);
}

void TCommThread::OpenPort(std::uint32_t baud) {
  Result<SerialPortPtr> opened = FEnv.openPort(FsPort, baud);
  if (!opened) RefusePort(PortRefusal::Kind::CannotOpen, opened.Reason());
  if (!*opened) RefusePort(PortRefusal::Kind::CannotOpen, "cannot be opened");
  FhPort = std::move(*opened);
}

void TCommThread::RefusePort(PortRefusal::Kind kind, const std::string& reason) {
  if (FEnv.onPortRefused) FEnv.onPortRefused(PortRefusal{kind, reason});
  throw EZol(cEX_PORT);
}

void TCommThread::ClosePort() {
  if (FhPort) CloseSerialPort(FhPort);
}

void TCommThread::Post(std::int32_t code, std::int32_t value) { FhWindow.post(code, value); }

std::uint32_t TCommThread::TickMs() { return FEnv.clock->TickMs(); }

void TCommThread::SleepMs(std::uint32_t ms) { FEnv.clock->SleepMs(ms); }

} // namespace zol
