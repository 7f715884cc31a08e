#include "sim/EventLoop.h"

#include <poll.h>

#include <cerrno>

namespace zolsim {

void EventLoop::WatchFd(int fd, short events, FdCallback cb) { watches_[fd] = Watch{events, std::move(cb)}; }

void EventLoop::SetFdEvents(int fd, short events) {
  auto it = watches_.find(fd);
  if (it != watches_.end()) it->second.events = events;
}

void EventLoop::UnwatchFd(int fd) { watches_.erase(fd); }

EventLoop::TimerId EventLoop::AddTimer(Clock::time_point when, std::function<void()> cb) {
  const TimerId id = nextId_++;
  auto it = timers_.emplace(when, Timer{id, std::move(cb)});
  timerIndex_[id] = it;
  return id;
}

void EventLoop::CancelTimer(TimerId id) {
  auto it = timerIndex_.find(id);
  if (it == timerIndex_.end()) return;
  timers_.erase(it->second);
  timerIndex_.erase(it);
}

void EventLoop::FireDueTimers() {
  const auto now = Clock::now();
  // Fire one at a time: a callback may add or cancel timers.
  while (!stop_ && !timers_.empty() && timers_.begin()->first <= now) {
    auto node = timers_.extract(timers_.begin());
    timerIndex_.erase(node.mapped().id);
    node.mapped().cb();
  }
}

bool EventLoop::Run() {
  stop_ = false;
  std::vector<pollfd> fds;
  while (!stop_) {
    fds.clear();
    for (const auto& [fd, w] : watches_) fds.push_back(pollfd{fd, w.events, 0});

    int timeoutMs = -1;
    if (!timers_.empty()) {
      const auto wait = timers_.begin()->first - Clock::now();
      if (wait <= Clock::duration::zero()) {
        timeoutMs = 0;
      } else {
        // Round up so that a timer is never woken for before it is due.
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
        timeoutMs = static_cast<int>((us + 999) / 1000);
      }
    }
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n > 0) {
      for (const pollfd& p : fds) {
        if (p.revents == 0 || stop_) continue;
        auto it = watches_.find(p.fd);
        if (it == watches_.end()) continue; // unwatched by an earlier callback
        FdCallback cb = it->second.cb;      // copy: the callback may replace its own watch
        cb(p.revents);
      }
    }
    FireDueTimers();
  }
  return true;
}

} // namespace zolsim
