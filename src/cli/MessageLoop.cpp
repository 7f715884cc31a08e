/*
 * Brings work from other threads onto the one thread that calls Run. Posts, cancel requests and
 * timers share one mutex; Run takes a single event under it, unlocks, calls the handler and then
 * asks done() again. Handlers run unlocked because they may post or set timers themselves, which
 * locks the same mutex.
 */
#include "cli/MessageLoop.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace zol::cli {

void MessageLoop::post(std::int32_t code, std::int32_t value) noexcept {
  try {
    {
      std::lock_guard lock(mutex_);
      notes_.push_back({code, value});
    }
    wake_.notify_one();
  } catch (const std::exception&) {
    // A post that cannot be delivered is dropped (out of memory).
  }
}

void MessageLoop::PostWait(WaitKind what, std::chrono::milliseconds length) noexcept {
  try {
    {
      std::lock_guard lock(mutex_);
      notes_.push_back({static_cast<std::int32_t>(what), static_cast<std::int32_t>(length.count()), true});
    }
    wake_.notify_one();
  } catch (const std::exception&) {
    // Dropped as a notification would be.
  }
}

void MessageLoop::PostCall(std::function<void()> call) noexcept {
  try {
    {
      std::lock_guard lock(mutex_);
      notes_.push_back({0, 0, false, std::move(call)});
    }
    wake_.notify_one();
  } catch (const std::exception&) {
    // Dropped as a notification would be.
  }
}

// A counter instead of a queued note: nothing is allocated, so a request is not lost when memory
// runs out.
void MessageLoop::RequestCancel() noexcept {
  {
    std::lock_guard lock(mutex_);
    ++cancelRequests_;
  }
  wake_.notify_one();
}

// Wakes nobody: on the loop's thread Run is not asleep, and it looks at the timers again before it
// next waits.
void MessageLoop::RunLater(std::uint32_t ms, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  timers_.push_back({Clock::now() + std::chrono::milliseconds(ms), timerSeq_++, std::move(fn)});
}

void MessageLoop::Run(const Handlers& handlers) {
  const auto earlier = [](const Timer& a, const Timer& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; };
  while (!handlers.done()) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (cancelRequests_ > 0) {
        // Taken off before the handler runs, so two requests give two cancel calls, with done()
        // checked between them.
        --cancelRequests_;
        lock.unlock();
        handlers.cancel();
        break;
      }
      if (!notes_.empty()) {
        const Note note = std::move(notes_.front());
        notes_.pop_front();
        lock.unlock();
        // The call is tested first: its wait flag is false too, so it would otherwise pass as a
        // notification with code 0.
        if (note.call) note.call();
        else if (!note.wait) handlers.notification(note.code, note.value);
        else if (handlers.wait) handlers.wait(static_cast<WaitKind>(note.code), std::chrono::milliseconds(note.value));
        break;
      }
      if (!timers_.empty()) {
        const auto next = std::min_element(timers_.begin(), timers_.end(), earlier);
        if (next->due <= Clock::now()) {
          // Moved out and erased while locked: fn may call RunLater, whose push_back can
          // invalidate the iterator.
          auto fn = std::move(next->fn);
          timers_.erase(next);
          lock.unlock();
          fn();
          break;
        }
        // After waking, the checks start from the top, so a cancel or note that has arrived goes
        // ahead of the due timer.
        wake_.wait_until(lock, next->due);
      } else {
        wake_.wait(lock);
      }
    }
  }
}

} // namespace zol::cli
