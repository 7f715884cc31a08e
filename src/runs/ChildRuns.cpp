/*
 * Runs child processes and folds what they write into one state per run. Start launches a child
 * and two reader threads, which post lines and ends as messages and leave the state alone. The
 * owner passes each message to Take, which updates the state and calls Finish once the exit and
 * the end of standard error have both arrived. Cancel and CancelAll note the wish, and
 * TryInterrupt decides whether the interrupt can go out yet. The map of runs has no lock, so
 * nothing but the posting may happen on a reader thread.
 */
#include "runs/ChildRuns.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "runs/ChildLines.h"
#include "runs/Outcome.h"
#include "runs/IsoTime.h"
#include "runs/Subprocess.h"

namespace zol::runs {

namespace {

// Rounds to the nearest millisecond, for lengths of zero or more: 1.5 gives 1500, 0.0004 gives 0.
std::chrono::milliseconds SecondsToMs(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0 + 0.5));
}

} // namespace

// An ended run is measured up to endedAt, so its time stands still whatever now is.
std::chrono::milliseconds ChildRunState::Elapsed(std::chrono::steady_clock::time_point now) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>((ended ? endedAt : now) - started);
}

struct ChildRuns::Child {
  ChildRunState state;
  std::unique_ptr<Subprocess> process;
  std::thread outReader;
  std::thread errReader;
  // Set when the Exited message is taken, which can be later than the real exit.
  bool exited = false;
  bool errEnded = false;
  bool eventsSeen = false; // its cancel handling is in place once its first event arrived
  bool cancelRequested = false;
  // Limits a run to one interrupt, however often it is cancelled.
  bool interrupted = false;

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The readers use the process by reference, so they are joined before the members go; a thread
  // still joinable at its own destruction would also terminate the program.
  ~Child() {
    if (outReader.joinable()) outReader.join();
    if (errReader.joinable()) errReader.join();
  }
};

ChildRuns::ChildRuns(Post post, std::chrono::milliseconds stopTimeout)
    : post_(std::move(post)), stopTimeout_(stopTimeout) {}

ChildRuns::~ChildRuns() {
  // Only when the owner winds up early is a run still going here: ask each to stop, give them
  // their time together, and end outright those that have not stopped by then.
  const auto deadline = std::chrono::steady_clock::now() + stopTimeout_;
  for (auto& [id, c] : runs_)
    if (c->process && !c->exited) c->process->Interrupt();
  for (auto& [id, c] : runs_) {
    if (!c->process || c->exited) continue;
    // The deadline is shared: of 30 s, a first run that takes 12 leaves 18 for the rest. Past the
    // deadline the remainder is negative and is raised to 0, which makes the wait a mere check.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!c->process->WaitReaped(std::max(left, std::chrono::milliseconds(0)))) c->process->Kill();
  }
  // Readers can still post until they are joined here, so whatever post_ reaches must outlive this
  // object.
  runs_.clear(); // joins every reader
}

long long ChildRuns::Start(const std::string& port, const std::vector<std::string>& argv) {
  auto child = std::make_unique<Child>();
  Child& c = *child;
  const long long id = nextId_++;
  c.state.id = id;
  c.state.port = port;
  c.state.started = std::chrono::steady_clock::now();
  c.state.startTime = IsoLocalTimeNow();
  c.state.recorder = RunRecorder(port, c.state.startTime);
  // Moving the pointer leaves the Child itself in place, so c stays valid.
  runs_.emplace(id, std::move(child));
  Result<std::unique_ptr<Subprocess>> started = Subprocess::Start(argv);
  if (!started) {
    c.state.resultText = started.Reason();
    // Take ends a run after both ErrEnd and Exited, and no reader thread exists to send them, so
    // both are posted here.
    post_({ChildMessage::Kind::ErrEnd, id, {}, 0});
    post_({ChildMessage::Kind::Exited, id, {}, 1});
    return id;
  }
  c.process = std::move(started).Value();
  Subprocess& p = *c.process;
  c.outReader = std::thread([this, &p, id] {
    ReadChildLines(p, Subprocess::Stream::Out, [&](std::string line) {
      post_({ChildMessage::Kind::Out, id, std::move(line), 0});
    });
    // Waits after the output has ended and posts from the same thread, so Exited follows this
    // run's last Out line and the result is taken before the end.
    post_({ChildMessage::Kind::Exited, id, {}, p.Wait()});
  });
  // Standard error has its own thread, since a child blocked on one full pipe would stall a parent
  // reading the other.
  c.errReader = std::thread([this, &p, id] {
    ReadChildLines(p, Subprocess::Stream::Err, [&](std::string line) {
      post_({ChildMessage::Kind::Err, id, std::move(line), 0});
    });
    post_({ChildMessage::Kind::ErrEnd, id, {}, 0});
  });
  return id;
}

ChildRuns::Update ChildRuns::Take(ChildMessage message) {
  const auto it = runs_.find(message.run);
  // Messages for a forgotten or ended run give an empty update: kind None, run 0.
  if (it == runs_.end() || it->second->state.ended) return {};
  Child& c = *it->second;
  ChildRunState& s = c.state;
  Update update;
  update.run = s.id;
  switch (message.kind) {
  case ChildMessage::Kind::Out: {
    update.kind = Update::Kind::Event;
    update.event = ParseRunEvent(message.line);
    const RunEvent& e = update.event;
    // Leaves the outer switch: a plain text line still counts as an Event update, but does not set
    // eventsSeen, so a held-back cancel keeps waiting.
    if (e.kind == RunEvent::Kind::Text) {
      s.lastText = e.text;
      break;
    }
    c.eventsSeen = true;
    // Delivers a cancel that came before the first event.
    if (c.cancelRequested) TryInterrupt(c);
    if (e.kind != RunEvent::Kind::Wait) s.wait.reset();
    switch (e.kind) {
    case RunEvent::Kind::Start:
      s.percent = 0;
      s.recorder.OnWorkerStart();
      s.attempt = e.attempt.value_or(s.attempt);
      break;
    case RunEvent::Kind::Progress:
      s.percent = e.percent.value_or(s.percent);
      break;
    case RunEvent::Kind::Stage:
      // The child tells each stage as its line shows it; it never goes back.
      if (e.stage && static_cast<int>(*e.stage) > static_cast<int>(s.stage)) s.stage = *e.stage;
      break;
    case RunEvent::Kind::Repeat:
      // The attempt that got no answer; the next start names the new one.
      s.attempt = e.attempt.value_or(s.attempt);
      break;
    case RunEvent::Kind::Wait:
      s.wait = ChildRunState::Wait{e.what, e.text, SecondsToMs(e.seconds), std::chrono::steady_clock::now()};
      break;
    case RunEvent::Kind::Result:
      s.resultText = e.text;
      s.resultSeen = true;
      // Success gives 0 and error code 30 gives 30; a failure with code 0 or none gives
      // cForeignFailureCode, so it cannot pass for a success.
      s.resultCode = e.success ? 0 : e.errorCode.value_or(0) != 0 ? *e.errorCode : cForeignFailureCode;
      // Set without the forward check of the Stage case, and before the advice, which is worded
      // from it.
      if (e.stage) s.stage = *e.stage;
      s.advice = e.advice.empty() ? AdviceFor(s.resultCode, s.stage) : e.advice;
      // Keeps a mark the owner made earlier through MarkUnplugged, even if the result does not
      // mention it.
      s.unplugged = s.unplugged || e.unplugged;
      s.toolErrors = e.toolErrors;
      s.trace = e.trace;
      s.traceError = e.traceError;
      s.recorded = e.recorded;
      s.historyError = e.historyError;
      break;
    default:
      break;
    }
    // What the child read from its notifications, taken as it says (after a start has dropped the
    // earlier attempt's findings).
    if (e.fact) s.recorder.OnEvent(*e.fact);
    // A repeat's text is the hint (the window's repeat text says less).
    if (e.kind == RunEvent::Kind::Repeat) {
      const auto hint = e.object.find("hint");
      if (hint != e.object.end() && hint->is_string()) s.lastText = hint->get<std::string>();
      else if (!e.text.empty()) s.lastText = e.text;
    } else if (e.kind != RunEvent::Kind::Result && e.kind != RunEvent::Kind::Progress && !e.text.empty()) {
      s.lastText = e.text;
    }
    break;
  }
  case ChildMessage::Kind::Err:
    s.errTail.push_back(std::move(message.line));
    if (s.errTail.size() > cErrTailLines) s.errTail.pop_front();
    break;
  case ChildMessage::Kind::ErrEnd:
    c.errEnded = true;
    break;
  case ChildMessage::Kind::Exited:
    c.exited = true;
    s.exitStatus = message.status;
    break;
  }
  // Either message can come last. Finish sets ended, which turns later messages away above, so
  // Ended is reported once.
  if (c.exited && c.errEnded) {
    Finish(c);
    update.kind = Update::Kind::Ended;
  }
  return update;
}

void ChildRuns::Finish(Child& c) {
  if (c.outReader.joinable()) c.outReader.join();
  if (c.errReader.joinable()) c.errReader.join();
  // Must follow the joins, because both readers hold a reference to this process.
  c.process.reset(); // reaped already; its pipes close here
  ChildRunState& s = c.state;
  s.ended = true;
  s.endedAt = std::chrono::steady_clock::now();
  s.wait.reset();
  // A child that could not start already has its reason here. Otherwise status 139 reads "ended
  // without a result (exit status 139)", followed by the last standard error line if there is one.
  if (!s.resultText) {
    s.resultText = "ended without a result (exit status " + std::to_string(s.exitStatus) + ")";
    if (!s.errTail.empty()) *s.resultText += ": " + s.errTail.back();
  }
  if (!s.resultSeen) s.advice = ClassifyEnd({.stage = s.stage, .unplugged = s.unplugged}).advice;
}

void ChildRuns::TryInterrupt(Child& c) {
  // When a condition fails nothing is lost: cancelRequested stays set and Take tries again at the
  // next event.
  if (c.process && !c.exited && c.eventsSeen && !c.interrupted && !c.state.resultSeen) {
    c.interrupted = true;
    c.process->Interrupt();
  }
}

void ChildRuns::Cancel(long long run) {
  const auto it = runs_.find(run);
  if (it == runs_.end()) return;
  it->second->cancelRequested = true;
  TryInterrupt(*it->second);
}

void ChildRuns::CancelAll() {
  for (auto& [id, child] : runs_) {
    child->cancelRequested = true;
    TryInterrupt(*child);
  }
}

const ChildRunState* ChildRuns::Find(long long run) const {
  const auto it = runs_.find(run);
  // The pointer stays good until the run is forgotten, as other runs coming and going do not move
  // it.
  return it == runs_.end() ? nullptr : &it->second->state;
}

void ChildRuns::MarkUnplugged(long long run) {
  const auto it = runs_.find(run);
  if (it != runs_.end() && !it->second->state.ended) it->second->state.unplugged = true;
}

void ChildRuns::Forget(long long run) {
  const auto it = runs_.find(run);
  // A run still going is left in place, since dropping it would block on joining its readers.
  if (it != runs_.end() && it->second->state.ended) runs_.erase(it);
}

std::size_t ChildRuns::Running() const {
  std::size_t n = 0;
  for (const auto& [id, child] : runs_) n += child->state.ended ? 0 : 1;
  return n;
}

std::vector<long long> ChildRuns::Ids() const {
  std::vector<long long> ids;
  // The map is ordered by id, so the ids come in the order of the starts.
  for (const auto& [id, child] : runs_) ids.push_back(id);
  return ids;
}

} // namespace zol::runs
