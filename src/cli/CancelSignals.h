#pragma once
// Turns Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal went away) and on Windows the console's
// Ctrl-C, Ctrl-Break and close events into calls of onCancel on a watcher thread of its own, so
// that each of them ends a run the way the Cancel button does. Every signal calls it once; no
// signal ends the process. Installed for the life of the object; one at a time.
#include <functional>
#include <thread>

namespace zol::cli {

// A write to a pipe or socket whose reader has gone (output piped into "grep -m1") fails with an
// error instead of ending the process. Done with a handler that does nothing rather than by ignoring
// the signal, so programs started later get the default disposition back on exec. Once per process;
// nothing to do on Windows.
void KeepRunningOnBrokenPipe();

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
