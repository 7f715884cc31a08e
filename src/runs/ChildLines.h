#pragma once
// The parent's side of child runs: a mailbox that reader threads and signal watchers post to and
// the one main thread takes from, and the line reader that turns a child's output into lines.
#include <chrono>
#include <condition_variable>
#include <optional>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "runs/Subprocess.h"

namespace zol::runs {

template <typename T>
class Mailbox {
public:
  void Push(T message) {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
    }
    ready_.notify_one();
  }
  // Blocks until a message is there.
  T Pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !messages_.empty(); });
    T message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }
  // Waits at most timeout for a message; none when the time ran out.
  std::optional<T> PopFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return std::nullopt;
    T message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> messages_;
};

// Reads a child's stream to its end and calls onLine for every line (without "\n" or "\r\n"; a last
// line without a line end counts too).
void ReadChildLines(Subprocess& process, Subprocess::Stream stream, const std::function<void(std::string)>& onLine);

} // namespace zol::runs
