#include "sim/Replay.h"

#include <algorithm>
#include <cstdio>

namespace zolsim {

namespace {

using namespace std::chrono_literals;

// The host may be slower than in the recorded run by this much before the replay gives up: a write
// is timed in the trace; an open or close is not (it may come at the end of one of the host's own
// time-outs, such as the unit's 10 s answer time-out), so it gets a wider margin.
constexpr auto cStallMargin = 10s;
constexpr auto cEventStallMargin = 60s;
// How often the line's baud is looked at while the replay waits for the recorded one.
constexpr auto cBaudPoll = 5ms;
constexpr std::size_t cShownBytes = 16;

// Up to count bytes from from on, in hex; " ..." when there are more.
template <typename Bytes>
std::string Hex(const Bytes& bytes, std::size_t from, std::size_t count) {
  std::string s;
  for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (!s.empty()) s += ' ';
    s += b;
  }
  if (s.empty()) return "nothing";
  return bytes.size() > from + count ? s + " ..." : s;
}

} // namespace

Replay::Replay(ReplayScript script, EventLoop& loop, bool fast, std::ostream& err)
    : script_(std::move(script)), loop_(loop), fast_(fast), err_(err) {
  PtyLine::Listener l;
  l.onBytes = [this](std::span<const std::uint8_t> bytes, std::uint32_t) {
    inbox_.insert(inbox_.end(), bytes.begin(), bytes.end());
    Step();
  };
  l.onHostOpened = [this] {
    ++opensSeen_;
    Step();
  };
  l.onHostClosed = [this] {
    ++closesSeen_;
    Step();
  };
  l.onBaudChanged = [this](std::uint32_t) { Step(); };
  line_ = std::make_unique<PtyLine>(loop_, false, std::move(l));
}

Replay::~Replay() {
  for (EventLoop::TimerId t : {wakeTimer_, stallTimer_}) {
    if (t != 0) loop_.CancelTimer(t);
  }
}

void Replay::Start() {
  started_ = true;
  lastOp_ = Clock::now();
  Step();
}

void Replay::Advance() {
  ++index_;
  matched_ = 0;
}

void Replay::Step() {
  if (!started_ || completed_ || failed_) return;
  if (wakeTimer_ != 0) {
    loop_.CancelTimer(wakeTimer_);
    wakeTimer_ = 0;
  }
  for (;;) {
    if (index_ == script_.ops.size()) {
      if (!inbox_.empty()) {
        Fail("the updater wrote " + Hex(inbox_, 0, cShownBytes) + " at offset " + std::to_string(hostOffset_) +
             " of what it wrote, after the end of the trace");
        return;
      }
      completed_ = true;
      if (stallTimer_ != 0) loop_.CancelTimer(stallTimer_);
      stallTimer_ = 0;
      loop_.Stop();
      return;
    }
    const ReplayOp& op = script_.ops[index_];
    const std::span<const std::uint8_t> bytes = script_.BytesOf(op);
    const auto now = Clock::now();
    switch (op.kind) {
    case ReplayOp::Kind::Expect: {
      while (!inbox_.empty() && matched_ < bytes.size()) {
        if (inbox_.front() != bytes[matched_]) {
          Fail("the updater wrote something else at offset " + std::to_string(hostOffset_) +
               " of what it wrote (trace line " + std::to_string(op.line) + ", byte " + std::to_string(matched_) +
               " of that write): expected " + Hex(bytes, matched_, cShownBytes) + ", got " +
               Hex(inbox_, 0, cShownBytes));
          return;
        }
        inbox_.pop_front();
        ++matched_;
        ++hostOffset_;
      }
      if (matched_ < bytes.size()) return Wait({});
      lastOp_ = now;
      Advance();
      continue;
    }
    case ReplayOp::Kind::Send: {
      const auto due = fast_ ? now : lastOp_ + std::chrono::milliseconds(op.ms);
      if (now < due) return Wait(due);
      // What the device sent reached an open port; the host has it open again after a reopen.
      if (line_->HostOpenCount() <= 0) return Wait({});
      line_->Send(bytes);
      lastOp_ = now;
      Advance();
      continue;
    }
    case ReplayOp::Kind::Open:
      if (opensSeen_ <= opensUsed_) return Wait({});
      ++opensUsed_;
      Advance();
      continue;
    case ReplayOp::Kind::Close:
      if (closesSeen_ <= closesUsed_) return Wait({});
      ++closesUsed_;
      Advance();
      continue;
    case ReplayOp::Kind::Baud:
      if (line_->CurrentBaud() != op.Baud()) return Wait(now + cBaudPoll);
      Advance();
      continue;
    }
  }
}

void Replay::Wait(Clock::time_point wakeAt) {
  ArmStallTimer();
  if (wakeAt == Clock::time_point{}) return;
  wakeTimer_ = loop_.AddTimer(wakeAt, [this] {
    wakeTimer_ = 0;
    Step();
  });
}

void Replay::ArmStallTimer() {
  // A new bound for every new operation and for every byte of progress within one.
  if (stallTimer_ != 0 && stallIndex_ == index_ && stallMatched_ == matched_) return;
  if (stallTimer_ != 0) loop_.CancelTimer(stallTimer_);
  stallIndex_ = index_;
  stallMatched_ = matched_;
  // The recorded time up to the next byte exchanged covers the host's pauses (a restart, a reopen).
  std::chrono::milliseconds recorded{0};
  for (std::size_t i = index_; i < script_.ops.size(); ++i) {
    const ReplayOp& op = script_.ops[i];
    if (op.kind == ReplayOp::Kind::Send || op.kind == ReplayOp::Kind::Expect) {
      recorded = std::chrono::milliseconds(op.ms);
      break;
    }
  }
  const bool timed = script_.ops[index_].kind == ReplayOp::Kind::Expect;
  stallTimer_ = loop_.AddTimerIn(recorded + (timed ? cStallMargin : cEventStallMargin), [this] {
    stallTimer_ = 0;
    OnStall();
  });
}

void Replay::OnStall() {
  if (completed_ || failed_) return;
  const ReplayOp& op = script_.ops[index_];
  const std::string state = line_->HostOpenCount() > 0 ? "" : " (the updater has the port closed)";
  Fail("stopped at trace line " + std::to_string(op.line) + ": waiting for the updater " + Describe(op) +
       ", nothing came in time" + state);
}

std::string Replay::Describe(const ReplayOp& op) const {
  switch (op.kind) {
  case ReplayOp::Kind::Expect:
    return "to write " + Hex(script_.BytesOf(op), matched_, cShownBytes) + " at offset " + std::to_string(hostOffset_) +
           " of what it wrote";
  case ReplayOp::Kind::Send:
    return "to open the port again, to read " + Hex(script_.BytesOf(op), 0, cShownBytes);
  case ReplayOp::Kind::Open:
    return "to open the port";
  case ReplayOp::Kind::Close:
    return "to close the port";
  case ReplayOp::Kind::Baud:
    return "to set " + std::to_string(op.Baud()) + " baud (the line is at " + std::to_string(line_->CurrentBaud()) +
           ")";
  }
  return {};
}

void Replay::Fail(const std::string& message) {
  failed_ = true;
  err_ << "zol-sim: replay: " << message << "\n" << std::flush;
  for (EventLoop::TimerId* t : {&wakeTimer_, &stallTimer_}) {
    if (*t != 0) loop_.CancelTimer(*t);
    *t = 0;
  }
  loop_.Stop();
}

} // namespace zolsim
