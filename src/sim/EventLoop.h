#pragma once
// A single-threaded poll() loop with file-descriptor watches and one-shot timers. Everything the
// simulator does happens in callbacks of this loop; nothing spins: the loop sleeps in poll() until
// a descriptor is ready or the earliest timer is due.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zolsim {

class EventLoop {
public:
  using Clock = std::chrono::steady_clock;
  using TimerId = std::uint64_t;
  using FdCallback = std::function<void(short revents)>;

  // Watches fd for the given poll events; replaces an earlier watch of the same fd.
  void WatchFd(int fd, short events, FdCallback cb);
  // Changes only the event mask of an existing watch.
  void SetFdEvents(int fd, short events);
  void UnwatchFd(int fd);

  TimerId AddTimer(Clock::time_point when, std::function<void()> cb);
  TimerId AddTimerIn(std::chrono::nanoseconds delay, std::function<void()> cb) {
    return AddTimer(Clock::now() + delay, std::move(cb));
  }
  void CancelTimer(TimerId id); // unknown or fired ids are ignored

  // Runs until Stop() is called from a callback. Returns false when poll() failed.
  bool Run();
  void Stop() { stop_ = true; }

private:
  struct Watch {
    short events;
    FdCallback cb;
  };
  struct Timer {
    TimerId id;
    std::function<void()> cb;
  };
  void FireDueTimers();

  std::map<int, Watch> watches_;
  std::multimap<Clock::time_point, Timer> timers_;
  std::map<TimerId, std::multimap<Clock::time_point, Timer>::iterator> timerIndex_;
  TimerId nextId_ = 1;
  bool stop_ = false;
};

} // namespace zolsim
