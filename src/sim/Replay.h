#pragma once
// zol-sim --replay: the device side of a line trace, played on a pseudo-terminal. The host must
// write what the trace says it wrote, in order (in any chunks); then the replay sends what the
// device sent, after the recorded time (at once with --fast). It waits for the host's opens and
// closes and for its baud where the trace has them. Every wait is bounded by the recorded time of
// the next operation plus a margin; when the host writes something else, or does not do what comes
// next in time, the replay stops and says where (trace line, offset in what the host wrote,
// expected and received bytes).
#include "sim/EventLoop.h"
#include "sim/PtyLine.h"
#include "sim/ReplayScript.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <ostream>
#include <string>

namespace zolsim {

class Replay {
public:
  // Opens the line; throws std::runtime_error when it cannot. Stops the loop when played to the
  // end or stopped by a divergence.
  Replay(ReplayScript script, EventLoop& loop, bool fast, std::ostream& err);
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  const std::string& SlavePath() const { return line_->SlavePath(); }
  // Starts playing (after the port's path was made known).
  void Start();
  // True once the whole trace was played; false while it plays or after a divergence.
  bool Completed() const { return completed_; }
  bool Failed() const { return failed_; }

private:
  using Clock = EventLoop::Clock;

  void Step();
  void Advance();
  void Wait(Clock::time_point wakeAt);
  void ArmStallTimer();
  void OnStall();
  void Fail(const std::string& message);
  std::string Describe(const ReplayOp& op) const;

  ReplayScript script_;
  EventLoop& loop_;
  bool fast_;
  std::ostream& err_;
  std::unique_ptr<PtyLine> line_;

  std::size_t index_ = 0;          // the operation being played
  std::size_t matched_ = 0;        // bytes of the current Expect already written by the host
  std::uint64_t hostOffset_ = 0;   // bytes the host wrote and that matched, in all
  std::deque<std::uint8_t> inbox_; // host bytes not yet compared
  std::uint64_t opensSeen_ = 0, opensUsed_ = 0, closesSeen_ = 0, closesUsed_ = 0;
  Clock::time_point lastOp_; // the last Send or Expect done

  EventLoop::TimerId wakeTimer_ = 0;
  EventLoop::TimerId stallTimer_ = 0;
  std::size_t stallIndex_ = static_cast<std::size_t>(-1);
  std::size_t stallMatched_ = 0;
  bool started_ = false;
  bool completed_ = false;
  bool failed_ = false;
};

} // namespace zolsim
