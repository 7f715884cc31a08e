#pragma once
// The progress bar's own text, where the window's fixed texts leave it free, without widgets: while
// the worker waits, what it waits for and how long still ("Unit restarting: 18 s"), so that a long
// wait at 99 % does not look like a window that hangs; after a repeat, the attempt that got no
// answer and what to check, until the logger answers. Otherwise none: the bar shows its percentage.
#include <chrono>
#include <optional>
#include <string>

#include "comm/WaitKind.h"

namespace zol::app {

struct BarNote {
  std::string text;    // on the bar
  std::string toolTip; // the bar's tool tip: the same in full words
  friend bool operator==(const BarNote&, const BarNote&) = default;
};

class ProgressNote {
public:
  using Clock = std::chrono::steady_clock;

  // The worker announced a wait of this length.
  void WaitBegins(WaitKind what, std::chrono::milliseconds length, Clock::time_point now);
  // The run is repeated after attempt failedAttempt got no answer.
  void Repeated(int failedAttempt);
  // A notification other than a text or a repeat: the worker is past its wait, and the logger
  // answered.
  void WorkerGoesOn();
  // The run ended.
  void Clear();

  // What the bar shows now; none: its percentage.
  std::optional<BarNote> Current(Clock::time_point now) const;
  // A countdown is on the bar now: it is to be shown anew as the seconds pass.
  bool Counting(Clock::time_point now) const;

private:
  struct Wait {
    WaitKind what;
    std::chrono::milliseconds length;
    Clock::time_point end;
  };
  std::optional<Wait> wait_;
  int unanswered_ = 0; // the attempt that got no answer; 0: none since the logger last answered
};

// The bar's note during a wait with secondsLeft of its length still to come.
BarNote WaitNote(WaitKind what, std::chrono::milliseconds length, int secondsLeft);
// The bar's note after attempt failedAttempt got no answer.
BarNote RepeatNote(int failedAttempt);

} // namespace zol::app
