#pragma once
// A stand-in for logind on a test's bus: owns the name org.freedesktop.login1 and answers
// org.freedesktop.login1.Manager.Inhibit as logind does, with a pipe's write end as the lock (the
// lock is released once every copy of that end is closed), or refuses as logind does for a caller
// that may not take the lock. Serves on a thread of its own until destroyed.
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace zol::test {

class FakeLogind {
public:
  enum class Answer { Grant, Refuse };
  struct Request {
    std::string what, who, why, mode;
  };

  // Connects to the bus at busAddress and owns the name before returning; throws
  // std::runtime_error when it cannot.
  explicit FakeLogind(const std::string& busAddress, Answer answer = Answer::Grant);
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  std::vector<Request> Requests() const;
  // The number of locks handed out so far.
  std::size_t Granted() const;
  // Whether lock i (in the order handed out) is still held by someone.
  bool Held(std::size_t i) const;
  // Waits until lock i is released; false when the time-out passes first.
  bool WaitReleased(std::size_t i, std::chrono::milliseconds timeout) const;

private:
  static int OnMessage(sd_bus_message* message, void* self, sd_bus_error* error);
  void Serve();

  Answer answer_;
  sd_bus* bus_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<platform::UniqueFd> locks_; // the read ends: they see a hang-up when the lock goes
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace zol::test
