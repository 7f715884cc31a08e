// What the console handler does with Windows' control events: which cancel, which wait for the
// end of main, and that such a wait ends when main is done or when its time is over. The handler
// itself is Windows code; its decisions are shown here on every build (Wine shows the real
// dispatch in ConsoleWin32Test.cpp).
#include "cli/CancelSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace zol::cli {
namespace {

using namespace std::chrono_literals;
using Action = ConsoleEvents::Action;

TEST(ConsoleEvents, WhichEventsCancelAndWhichWait) {
  struct Case {
    unsigned long event;
    Action action;
  };
  const Case cases[] = {
      {0, Action::Cancel},                                    // CTRL_C_EVENT
      {1, Action::Cancel},                                    // CTRL_BREAK_EVENT
      {2, Action::CancelAndWait},                             // CTRL_CLOSE_EVENT
      {3, Action::Ignore},                                    // not used by Windows
      {4, Action::Ignore},        {5, Action::CancelAndWait}, // CTRL_LOGOFF_EVENT
      {6, Action::CancelAndWait},                             // CTRL_SHUTDOWN_EVENT
      {7, Action::Ignore},        {0xFFFFFFFFul, Action::Ignore},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleEvents::ActionFor(c.event), c.action) << c.event;
}

// The handler on a thread of its own, as the system runs it.
struct HandlerCall {
  std::atomic<int> cancels{0};
  std::future<bool> result;

  void Start(ConsoleEvents& events, ConsoleEvent event, bool runOn = true) {
    result = std::async(std::launch::async, [this, &events, event, runOn] {
      return events.Handle(static_cast<unsigned long>(event), [this, runOn] {
        ++cancels;
        return runOn;
      });
    });
  }
};

TEST(ConsoleEvents, CtrlCAndCtrlBreakCancelAndReturnAtOnce) {
  // A wait far longer than the test: returning means it did not wait.
  ConsoleEvents events(1h);
  for (const ConsoleEvent e : {ConsoleEvent::CtrlC, ConsoleEvent::CtrlBreak}) {
    HandlerCall call;
    call.Start(events, e);
    EXPECT_TRUE(call.result.get());
    EXPECT_EQ(call.cancels, 1);
  }
  // Without a run the system's own handling (the program ends) is kept.
  HandlerCall idle;
  idle.Start(events, ConsoleEvent::CtrlC, false);
  EXPECT_FALSE(idle.result.get());
  // An event that is not ours is left alone.
  EXPECT_FALSE(events.Handle(3, [] {
    ADD_FAILURE() << "cancelled on an unknown event";
    return true;
  }));
}

TEST(ConsoleEvents, CloseLogoffShutdownCancelThenWaitUntilMainHasFinished) {
  for (const ConsoleEvent e : {ConsoleEvent::Close, ConsoleEvent::Logoff, ConsoleEvent::Shutdown}) {
    ConsoleEvents events(1h);
    HandlerCall call;
    call.Start(events, e);
    // Cancelled at once, and still waiting while main winds down.
    while (call.cancels == 0) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(call.result.wait_for(100ms), std::future_status::timeout);
    events.MainFinished();
    EXPECT_TRUE(call.result.get());
    EXPECT_EQ(call.cancels, 1);
  }
}

TEST(ConsoleEvents, CloseWithoutARunStillWaitsAndAWaitEndsWhenItsTimeIsOver) {
  ConsoleEvents events(200ms);
  HandlerCall call;
  const auto start = std::chrono::steady_clock::now();
  call.Start(events, ConsoleEvent::Close, false);
  EXPECT_TRUE(call.result.get()); // main never finishes: the time-out ends the wait
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  // Once main has finished, a late event does not wait at all.
  ConsoleEvents finished(1h);
  finished.MainFinished();
  HandlerCall late;
  late.Start(finished, ConsoleEvent::Shutdown);
  EXPECT_TRUE(late.result.get());
}

} // namespace
} // namespace zol::cli
