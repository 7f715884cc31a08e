#pragma once
// TCommThread: the worker base. Owns one serial port for its whole life: claims it against other
// updaters, opens it at 9600 baud, wakes the logger with two null frames, runs the job DoExecute,
// always closes the port and gives up the claim, then posts exactly one final notification
// (cNT_DONE, cNT_ERROR or cNT_REPEAT). Also carries the 8-byte logger
// transaction with its retries and the progress step.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/Clock.h"
#include "comm/LineTrace.h"
#include "comm/NotificationTarget.h"
#include "comm/PortClaim.h"
#include "comm/SerialPort.h"
#include "comm/SharedOptions.h"
#include "comm/WaitKind.h"

namespace zol {

// Why a worker's port was refused: held by another program or updater ("in use by minicom, pid
// 1234"), or the system's reason it could not be opened ("no such port").
struct PortRefusal {
  enum class Kind { Held, CannotOpen };
  Kind kind = Kind::CannotOpen;
  std::string reason;
};
using PortRefusalListener = std::function<void(const PortRefusal& refusal)>;

// The seams a worker runs on: its clock and how it opens ports. Default(): real clock, real ports.
// The command line adds its own wishes: the waits announced, and a unit that already runs the
// chosen firmware left alone; the window sets neither.
struct WorkerEnv {
  IClock* clock = nullptr;
  SerialOpener openPort;
  // Told of each long wait of the update (start pause, BLE hand-over, the unit's restart) right
  // before it, with its length in the shipped program; called on the worker's thread. Null: none.
  WaitAnnouncer onWait = {};
  // Told why the port was refused, right before the run ends with cEX_PORT for it (also when a
  // reopen at another baud rate fails); called on the worker's thread. Null: not told.
  PortRefusalListener onPortRefused = {};
  // Told once per attempt, right before the image's first byte goes on the line (WLAN: the first
  // data block; BLE: the DFU tool reported its first data object); called on the worker's thread.
  // From here on a failure may leave the unit's firmware incomplete. Null: not told.
  std::function<void()> onTransfer = {};
  // Told of each error line of a BLE unit's DFU tool ("Error: ..."), in order, on the worker's
  // thread. Null: not told.
  std::function<void(const std::string& line)> onToolError = {};
  // Told when the run fails after its port was opened and the port's device is gone at that
  // moment (the logger was unplugged), right before the final notification; on the worker's
  // thread. Null: not told.
  std::function<void()> onPortGone = {};
  // Leave a unit alone that already runs the chosen entry's firmware (class, version, print and
  // platform equal: cEX_UP_TO_DATE) or a higher version of it (class, platform and print equal:
  // cEX_NEWER) instead of programming it.
  bool skipUpToDate = false;
  // Every byte on the line, the opens and closes go into this trace (the DFU tool of a BLE run adds
  // its part to the same file). Null: no trace.
  std::shared_ptr<LineTrace> trace;
  static const WorkerEnv& Default();
};

inline constexpr std::size_t cCommBufferSize = 1501;
inline constexpr std::uint32_t cLoggerBaud = 9600;
inline constexpr std::uint8_t cNullFrameCommand = 0xFF;

class TCommThread {
public:
  virtual ~TCommThread();
  TCommThread(const TCommThread&) = delete;
  TCommThread& operator=(const TCommThread&) = delete;

  // Makes a worker of the given class and starts it at once on its own thread. The worker frees
  // itself when its body ends; the caller keeps no reference. The target must outlive the run
  // (until its final notification has been posted).
  static void Create(TCommThreadClass cls, INotificationTarget& hWindow, std::int32_t cmd, const std::string& sPort,
                     const WorkerEnv& env = WorkerEnv::Default());

  // Runs the thread body on the calling thread and frees the worker afterwards (tests, benchmarks).
  static void RunHere(std::unique_ptr<TCommThread> worker);

  // Waits until every worker thread started by Create has ended (program exit, tests).
  static void WaitForAllWorkers();

protected:
  TCommThread(INotificationTarget& hWindow, std::int32_t cmd, std::string sPort, const WorkerEnv& env);

  // The thread body.
  void Execute();
  // The job; raises EZol on failure, returns on success.
  virtual void DoExecute() = 0;

  // The logger transaction: up to five attempts; raises EZol 20, 30, 11, 41.
  bool SendCommand(bool answer, std::uint8_t cmd, std::uint8_t d1 = 0, std::uint8_t d2 = 0, std::uint8_t d3 = 0,
                   std::uint8_t d4 = 0, std::uint8_t d5 = 0, std::uint8_t d6 = 0);
  // One attempt on the frame in FTxBuffer; false for a failure that is retried.
  bool SendCommandOnce(bool answer);
  void SetProgress(std::int32_t position, std::int32_t total);
  void ResetProgress();
  // Closes the port and opens it again at the given baud rate; raises EZol 10 on failure.
  void ReopenPort(std::uint32_t baud);
  void ClosePort();
  // Opens the port at the given baud rate into FhPort; raises EZol 10 after telling why it failed.
  void OpenPort(std::uint32_t baud);
  [[noreturn]] void RefusePort(PortRefusal::Kind kind, const std::string& reason);

  // Posts a notification to the target (never blocks).
  void Post(std::int32_t code, std::int32_t value);
  std::uint32_t TickMs();
  void SleepMs(std::uint32_t ms);

  std::int32_t FCmd;
  std::array<std::uint8_t, cCommBufferSize> FTxBuffer{};
  std::array<std::uint8_t, cCommBufferSize> FRxBuffer{};
  std::int32_t FRxCnt = 0;
  INotificationTarget& FhWindow;
  std::string FsPort;
  SerialPortPtr FhPort; // null = no port open
  // Held from before the first open until after the final close, also while the port is closed
  // on purpose (the DFU tool's run, the settling time), so that no other updater takes it then.
  PortClaim FPortClaim;
  std::int32_t FnProgres = 0;
  WorkerEnv FEnv;
};

} // namespace zol
