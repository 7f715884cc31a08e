// The command line's message loop: a cancel first, then the notifications in the order they were
// posted (also from another thread), waits among them, then the timers that are due.
#include "cli/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/Notifications.h"

namespace zol::cli {
namespace {

using namespace std::chrono_literals;

TEST(MessageLoop, CancelFirstThenNotificationsInOrderThenDueTimers) {
  MessageLoop loop;
  std::vector<std::string> seen;
  loop.RunLater(30, [&] { seen.push_back("timer 30"); });
  loop.RunLater(0, [&] { seen.push_back("timer 0"); });
  loop.post(20, 1);
  loop.PostWait(WaitKind::Restart, 25s); // a wait keeps its place among the notifications
  loop.post(21, 2);
  loop.RequestCancel();
  // The final notification comes from another thread while the loop sleeps.
  std::thread worker([&loop] {
    std::this_thread::sleep_for(100ms);
    loop.post(cNT_DONE, 0);
  });
  bool done = false;
  loop.Run({[&](std::int32_t code, std::int32_t value) {
              seen.push_back("note " + std::to_string(code) + "/" + std::to_string(value));
              done = code == cNT_DONE;
            },
            [&] { seen.push_back("cancel"); }, [&] { return done; },
            [&](WaitKind what, std::chrono::milliseconds length) {
              seen.push_back("wait " + std::to_string(static_cast<int>(what)) + "/" + std::to_string(length.count()));
            }});
  worker.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"cancel", "note 20/1", "wait 2/25000", "note 21/2", "timer 0", "timer 30",
                                            "note 0/0"}));
}

} // namespace
} // namespace zol::cli
