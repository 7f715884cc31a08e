#pragma once
// The command line's stand-in for a window message loop: workers post notifications into a locked
// queue, the signal watcher posts cancel requests, and single-shot timers (the repeat wait) run on
// the loop's thread. The loop thread sleeps on a condition variable until one of these is due.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "comm/NotificationTarget.h"
#include "comm/WaitKind.h"

namespace zol::cli {

class MessageLoop : public INotificationTarget {
public:
  // Any thread: queue a worker notification.
  void post(std::int32_t code, std::int32_t value) noexcept override;
  // Any thread (the worker): queue the announcement of a wait, in order with the notifications.
  void PostWait(WaitKind what, std::chrono::milliseconds length) noexcept;
  // Any thread (the worker): queue a call that the loop thread runs in order with the
  // notifications (what a worker hook tells: the transfer began, a DFU tool's error line).
  void PostCall(std::function<void()> call) noexcept;
  // Any thread (also the signal watcher): ask the loop to run its cancel handler.
  void RequestCancel() noexcept;
  // Loop thread: run fn once after ms milliseconds.
  void RunLater(std::uint32_t ms, std::function<void()> fn);

  struct Handlers {
    std::function<void(std::int32_t code, std::int32_t value)> notification;
    std::function<void()> cancel;
    // Checked after every handled event; the loop returns once it is true.
    std::function<bool()> done;
    // A posted wait (none: dropped).
    std::function<void(WaitKind what, std::chrono::milliseconds length)> wait = {};
  };
  // Handles cancel requests first, then notifications in the order posted, then due timers, until
  // done() holds. Returns at once when done() already holds.
  void Run(const Handlers& handlers);

private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    Clock::time_point due;
    std::uint64_t seq; // keeps timers with equal due times in the order they were set
    std::function<void()> fn;
  };
  struct Note {
    std::int32_t code;
    std::int32_t value;
    bool wait = false;               // a wait: code is its WaitKind, value its length in ms
    std::function<void()> call = {}; // a posted call (code and value unused)
  };

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Note> notes_;
  std::vector<Timer> timers_;
  std::uint64_t timerSeq_ = 0;
  int cancelRequests_ = 0;
};

} // namespace zol::cli
