#pragma once
// A notification target for tests: records every post in order and lets the test wait for the final
// notification of a run (done, error or repeat) without polling.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "comm/NotificationTarget.h"

namespace zol::test {

struct Notification {
  std::int32_t code = 0;
  std::int32_t value = 0;
  friend bool operator==(const Notification&, const Notification&) = default;
};
std::ostream& operator<<(std::ostream& os, const Notification& n);

// True for the codes that end a run: 0, 10 and 13.
bool IsFinal(std::int32_t code);

class RecordingTarget : public INotificationTarget {
public:
  void post(std::int32_t code, std::int32_t value) noexcept override;

  // Waits until a final notification has been posted (or the time-out passed) and returns everything
  // recorded so far. On time-out the list simply does not end with a final notification.
  std::vector<Notification> WaitFinal(std::chrono::milliseconds timeout);
  // Waits until at least `count` notifications have been posted; false on time-out.
  bool WaitCount(std::size_t count, std::chrono::milliseconds timeout);

  std::vector<Notification> Snapshot() const;
  bool HasFinal() const;
  // How many final notifications arrived (a correct run posts exactly one).
  std::size_t FinalCount() const;

  // Called on the posting thread for every post, before it is recorded (for example to set the
  // cancel flag once a given notification arrived). Set it before the run starts.
  void SetOnPost(std::function<void(const Notification&)> hook);
  // Called on the posting thread when a final notification arrives; its result is kept and can be
  // read with FinalProbeResult (e.g. "could the port be opened again at that moment?").
  void SetFinalProbe(std::function<bool()> probe);
  std::optional<bool> FinalProbeResult() const;

  void Clear();

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Notification> list_;
  std::size_t finals_ = 0;
  std::function<void(const Notification&)> onPost_;
  std::function<bool()> probe_;
  std::optional<bool> probeResult_;
};

} // namespace zol::test
