#pragma once
// Turns Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal went away) and on Windows the console's
// Ctrl-C, Ctrl-Break, close, log-off and shut-down events into calls of onCancel on a thread of
// their own, so that each of them ends a run the way the Cancel button does. Every signal calls it
// once; no signal ends the process while a run is on. Installed for the life of the object; one at
// a time.
//
// Windows ends a process as soon as its handler of a close, log-off or shut-down event returns,
// and after about 5 s at the latest. So that the cancelled run can still write its history line
// and remove its temporary folder, that handler waits until main has finished (EndOfMain) or
// about 4 s have passed. Ctrl-C and Ctrl-Break only cancel and return.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zol::cli {

// A write to a pipe or socket whose reader has gone (output piped into "grep -m1") fails with an
// error instead of ending the process. Done with a handler that does nothing rather than by ignoring
// the signal, so programs started later get the default disposition back on exec. Once per process;
// nothing to do on Windows.
void KeepRunningOnBrokenPipe();

// The console's control events, numbered as Windows numbers them (CTRL_C_EVENT and so on).
enum class ConsoleEvent : unsigned long { CtrlC = 0, CtrlBreak = 1, Close = 2, Logoff = 5, Shutdown = 6 };

// What the console handler does with an event, and the end of main it may wait for. The program
// has one (ProcessConsoleEvents); a test makes its own.
class ConsoleEvents {
public:
  enum class Action {
    Ignore,        // not ours: left to the system
    Cancel,        // Ctrl-C, Ctrl-Break: cancel, return at once
    CancelAndWait, // close, log-off, shut-down: cancel, then wait for the end of main
  };
  static Action ActionFor(unsigned long event);

  explicit ConsoleEvents(std::chrono::milliseconds closeWait);

  // The handler. `cancel` cancels the run and tells whether there was one. Returns false when the
  // system is to handle the event: one that is not ours, or Ctrl-C and Ctrl-Break without a run
  // (they end the program then, as they always did). The process-ending events wait, with or
  // without a run, until MainFinished or until closeWait is over.
  bool Handle(unsigned long event, const std::function<bool()>& cancel);

  // Main's work is done and its output written: a waiting Handle returns, and so does every later one.
  void MainFinished();

private:
  std::chrono::milliseconds closeWait_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool mainFinished_ = false;
};

// The program's: a closed console waits for the end of main at most 4 s (Windows gives 5).
ConsoleEvents& ProcessConsoleEvents();

// The last object of main to end: flushes std::cout and std::cerr, then MainFinished.
class EndOfMain {
public:
  EndOfMain() = default;
  ~EndOfMain();
  EndOfMain(const EndOfMain&) = delete;
  EndOfMain& operator=(const EndOfMain&) = delete;
};

class CancelSignals {
public:
  explicit CancelSignals(std::function<void()> onCancel);
  ~CancelSignals();
  CancelSignals(const CancelSignals&) = delete;
  CancelSignals& operator=(const CancelSignals&) = delete;

private:
  std::function<void()> onCancel_;
#ifndef _WIN32
  int pipe_[2] = {-1, -1};
  std::thread watcher_;
#endif
};

} // namespace zol::cli
