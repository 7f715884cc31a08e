#include "app/ProgressNote.h"

#include "runs/Advice.h"

namespace zol::app {

namespace {

std::string Seconds(long long seconds) { return std::to_string(seconds) + " s"; }

} // namespace

BarNote WaitNote(WaitKind what, std::chrono::milliseconds length, int secondsLeft) {
  const std::string left = Seconds(secondsLeft);
  const std::string whole = Seconds((length.count() + 999) / 1000);
  switch (what) {
  case WaitKind::HandOver:
    return {"Passing the line to the unit: " + left,
            "The logger passes the line over to the unit's programming tool (" + whole + ")."};
  case WaitKind::Restart:
    return {"Unit restarting: " + left, "The unit restarts with its new firmware (" + whole +
                                            "); then its version is read back. Keep the logger connected."};
  case WaitKind::Repeat:
    return {"Next attempt: " + left, "The run starts again after a pause of " + whole + "."};
  case WaitKind::Start:
    break;
  }
  return {"Waiting for the logger: " + left, "The logger is given " + whole + " to get ready before it is addressed."};
}

BarNote RepeatNote(int failedAttempt) {
  return {"No answer (attempt " + std::to_string(failedAttempt) + "): check cable and logger power",
          runs::RepeatHint(failedAttempt)};
}

void ProgressNote::WaitBegins(WaitKind what, std::chrono::milliseconds length, Clock::time_point now) {
  wait_ = Wait{what, length, now + length};
}

void ProgressNote::Repeated(int failedAttempt) {
  unanswered_ = failedAttempt;
  wait_.reset();
}

void ProgressNote::WorkerGoesOn() {
  wait_.reset();
  unanswered_ = 0;
}

void ProgressNote::Clear() { WorkerGoesOn(); }

std::optional<BarNote> ProgressNote::Current(Clock::time_point now) const {
  // Until the logger answers, what to check matters more than the short pauses of the attempts.
  if (unanswered_ > 0) return RepeatNote(unanswered_);
  if (!Counting(now)) return std::nullopt;
  const auto left = std::chrono::ceil<std::chrono::seconds>(wait_->end - now);
  return WaitNote(wait_->what, wait_->length, static_cast<int>(left.count()));
}

bool ProgressNote::Counting(Clock::time_point now) const { return unanswered_ == 0 && wait_ && now < wait_->end; }

} // namespace zol::app
