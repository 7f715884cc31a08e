#pragma once
// Turns Ctrl-C (SIGINT), SIGTERM (and on Windows the console's Ctrl-C, Ctrl-Break and close events)
// into calls of onCancel on a watcher thread of its own. Every signal calls it once; the first
// signal does not end the process. Installed for the life of the object; one at a time.
#include <functional>
#include <thread>

namespace zol::cli {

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
