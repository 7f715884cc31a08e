#pragma once
// The engine of child runs: each run is the updater's own command line, started as a child process
// for one port with its event stream on (--json). Two reader threads per run post what the child
// writes, and when it ended, to the owner (a mailbox of the command line, the window's event
// queue); on the owner's thread Take() turns each message into the run's state and a typed update.
// Cancel is forwarded as the child's own Ctrl-C, so every run ends with its own result and history
// line. No terminal and no window here: batch, station and the bench window are policies over it.
//
// Everything but the Post callback runs on the owner's thread (the one that started the runs).
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runs/Advice.h"
#include "runs/RunEvent.h"
#include "runs/RunHistory.h"

namespace zol::runs {

// What a run's reader threads report.
struct ChildMessage {
  enum class Kind { Out, Err, ErrEnd, Exited } kind = Kind::Out;
  long long run = 0;
  std::string line; // Out, Err
  int status = 0;   // Exited
};

// What the engine knows of one run.
struct ChildRunState {
  long long id = 0;
  std::string port;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point endedAt; // once ended
  std::string startTime;                         // ISO 8601, local time
  int percent = 0;
  std::string lastText;                  // the last report text (not progress)
  std::optional<std::string> resultText; // the result's text once it came (or why there is none)
  bool resultSeen = false;               // the child reported its result
  bool ended = false;                    // exited, and both its streams have ended
  int exitStatus = 1;                    // once ended; 128 + n when signal n ended it
  std::deque<std::string> errTail;       // the last lines of its standard error
  RunRecorder recorder{"", ""};          // logger, unit, firmware, entry: the typed events of the stream
  // The result event's code once it came: 0 on success, else its error code (cForeignFailureCode
  // for a foreign exception, error code 0).
  std::optional<int> resultCode;
  // What happened, the unit's state and what to do: the result's advice; for a run that ended
  // without a result, AdviceFor(nullopt, stage).
  std::string advice;
  // How far the run got, as the child's stage events told (it never goes back); the result's own
  // stage wins.
  RunStage stage = RunStage::BeforeUnit;
  // The port went away during the run: the child's result says so, or the owner's watch saw it
  // (MarkUnplugged).
  bool unplugged = false;
  std::vector<std::string> toolErrors; // the result's DFU tool error lines
  std::optional<std::string> trace;    // the result's trace file that is kept
  std::string traceError;              // the result's reason for having no trace
  bool recorded = false;               // the child wrote its history line itself
  std::string historyError;            // why the child could not write it
  struct Wait {
    std::string what; // "start", "hand-over", "restart", "repeat"
    std::string text; // what it waits for ("Waiting for the unit to restart")
    std::chrono::milliseconds length{0};
    std::chrono::steady_clock::time_point since; // when its event was taken

    // The seconds left at now, rounded up; 0 once it is over.
    long long SecondsLeft(std::chrono::steady_clock::time_point now) const {
      const auto left = length - std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
      return left.count() > 0 ? (left.count() + 999) / 1000 : 0;
    }
  };
  // The wait going on; cleared by the next event that is not a wait.
  std::optional<Wait> wait;
  int attempt = 1; // the attempt going on, from the start and repeat events

  // Time since the start; for an ended run its whole time.
  std::chrono::milliseconds Elapsed(std::chrono::steady_clock::time_point now) const;
};

class ChildRuns {
public:
  using Post = std::function<void(ChildMessage)>;
  // post is called from reader threads (and from Start on the owner's thread). stopTimeout: how
  // long the destructor waits for a run it asked to stop before it ends the child outright.
  explicit ChildRuns(Post post, std::chrono::milliseconds stopTimeout = std::chrono::seconds(30));
  // Runs still going are asked to stop and waited for (at most stopTimeout each, then killed).
  ~ChildRuns();
  ChildRuns(const ChildRuns&) = delete;
  ChildRuns& operator=(const ChildRuns&) = delete;

  // Starts argv (argv[0] the program) as the run of port and returns its id (1, 2, ...). A child
  // that cannot be started is a run that ends at once with the reason as its text and status 1
  // (its end arrives through post like any other).
  long long Start(const std::string& port, const std::vector<std::string>& argv);
  // The id the next Start gives (for arguments that name the run, such as its history file).
  long long NextId() const { return nextId_; }

  struct Update {
    enum class Kind { Event, Ended, None } kind = Kind::None;
    long long run = 0;
    RunEvent event; // Event
  };
  // Takes one posted message into its run's state. Event for each line of the event stream, Ended
  // once (when the child has exited and both streams have ended), None otherwise (a standard error
  // line, a run already forgotten).
  Update Take(ChildMessage message);

  // Asks the run to stop, as Ctrl-C would; a child whose own cancel handling is not in place yet
  // (no event so far) is asked when its first event arrives. A run that already reported its result
  // is left alone: it is shutting down, and a signal then would only turn its result into a death
  // by SIGINT.
  void Cancel(long long run);
  void CancelAll();

  const ChildRunState* Find(long long run) const;
  // The run's port went away while it ran (the owner's port watch saw it).
  void MarkUnplugged(long long run);
  // Drops an ended run.
  void Forget(long long run);
  // Runs not yet ended.
  std::size_t Running() const;
  std::vector<long long> Ids() const;

  // Lines of standard error kept per run.
  static constexpr std::size_t cErrTailLines = 5;

private:
  struct Child;
  void TryInterrupt(Child& child);
  void Finish(Child& child);

  Post post_;
  std::chrono::milliseconds stopTimeout_;
  std::map<long long, std::unique_ptr<Child>> runs_;
  long long nextId_ = 1;
};

} // namespace zol::runs
