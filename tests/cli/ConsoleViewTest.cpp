// The command line's console rendering: report lines with their stamps, and on a terminal one
// progress bar redrawn below them.
#include "cli/ConsoleView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "cli/MessageLoop.h"

namespace zol::cli {
namespace {

// The fixed stamp makes every output byte predictable, so the tests can compare whole strings.
ConsoleView::Settings TestSettings(bool terminal) {
  ConsoleView::Settings s;
  s.port = "ttyX";
  s.terminal = terminal;
  s.stamp = [](const std::string& text) { return "T -> " + text; };
  return s;
}

// Off a terminal a transfer's progress writes its first line, one line per further tenth and its
// last line before the next other line, each with the time of its own report; a new attempt
// writes its first line again.
TEST(ConsoleView, PipeGetsTheFirstProgressLineOnePerTenthAndTheLast) {
  MessageLoop loop;
  std::ostringstream out;
  auto settings = TestSettings(false);
  int stamps = 0;
  settings.stamp = [&stamps](const std::string& text) { return "T" + std::to_string(++stamps) + " " + text; };
  ConsoleView view(out, loop, std::move(settings));
  const auto progress = [&view](int from, int to) {
    for (int p = from; p <= to; ++p) {
      view.AddProgressReport("Progress " + std::to_string(p) + "%");
      view.SetProgress(p);
    }
  };
  view.SetRunning(true);
  view.AddReport("Start");
  view.SetProgress(0);
  progress(1, 43);
  view.AddReport("Unit stopped answering"); // the line of 43 % comes before it
  progress(44, 47);
  view.SetRunning(false); // and that of 47 % at the end of the attempt
  view.SetRunning(true);
  view.AddReport("Start");
  view.SetProgress(0);
  progress(5, 5);
  progress(99, 99);
  view.ShowWait("Waiting for the unit to restart", std::chrono::milliseconds(2000));
  view.SetRunning(false);
  EXPECT_EQ(out.str(), "T1 Start\nT2 Progress 1%\nT11 Progress 10%\nT21 Progress 20%\nT31 Progress 30%\n"
                       "T41 Progress 40%\nT44 Progress 43%\nT45 Unit stopped answering\nT49 Progress 47%\n"
                       "T50 Start\nT51 Progress 5%\nT52 Progress 99%\nWaiting for the unit to restart (2 s)\n");
}

TEST(ConsoleView, TerminalRedrawsOneBarAndKeepsReportLinesAboveIt) {
  MessageLoop loop;
  std::ostringstream out;
  ConsoleView view(out, loop, TestSettings(true));
  view.SetRunning(true);
  view.SetProgress(0); // no bar before the first progress
  view.AddProgressReport("Progress 25%");
  view.SetProgress(25);
  view.AddReport("unit text");
  view.SetProgress(50);
  view.SetRunning(false);
  const std::string bar25 = ConsoleView::BarText(25);
  const std::string bar50 = ConsoleView::BarText(50);
  EXPECT_EQ(out.str(), "\r" + bar25 + "\x1b[K" + "\r\x1b[K" + "T -> unit text\n" + "\r" + bar25 + "\x1b[K" + "\r" +
                           bar50 + "\x1b[K" + "\r" + bar50 + "\x1b[K" + "\n");
  EXPECT_EQ(ConsoleView::BarText(25), "[##########..............................]  25%");
  EXPECT_EQ(ConsoleView::BarText(100), "[########################################] 100%");
}

// A wait on a terminal: one line in place of the bar that counts the seconds down on the message loop's
// timer, stays below a report line that comes meanwhile, and gives the line back to the bar when
// its time is up.
TEST(ConsoleView, TerminalCountsAWaitDownInPlace) {
  MessageLoop loop;
  std::ostringstream out;
  ConsoleView view(out, loop, TestSettings(true));
  view.SetRunning(true);
  view.SetProgress(40);
  view.ShowWait("Waiting for the unit to restart", std::chrono::milliseconds(2500));
  view.AddReport("unit text");
  bool over = false;
  loop.RunLater(2700, [&over] { over = true; });
  loop.Run({[](std::int32_t, std::int32_t) {}, [] {}, [&over] { return over; }});
  const std::string text = out.str();
  const std::string line = "\rWaiting for the unit to restart: ";
  const auto three = text.find(line + "3 s\x1b[K");
  const auto report = text.find("T -> unit text\n" + line + "3 s\x1b[K");
  const auto two = text.find(line + "2 s\x1b[K");
  const auto one = text.find(line + "1 s\x1b[K");
  ASSERT_NE(three, std::string::npos) << text;
  ASSERT_NE(report, std::string::npos) << text;
  ASSERT_NE(two, std::string::npos) << text;
  ASSERT_NE(one, std::string::npos) << text;
  EXPECT_LT(three, report);
  EXPECT_LT(report, two);
  EXPECT_LT(two, one);
  // Over: the bar is back.
  EXPECT_TRUE(text.ends_with("\r\x1b[K\r" + ConsoleView::BarText(40) + "\x1b[K")) << text;
}

TEST(ConsoleView, OffATerminalAWaitAndANoteAreOneLineEachOnTheNotesStream) {
  MessageLoop loop;
  std::ostringstream out;
  std::ostringstream notes;
  auto settings = TestSettings(false);
  settings.notes = &notes;
  ConsoleView view(out, loop, std::move(settings));
  view.SetRunning(true);
  view.ShowWait("Waiting before the next attempt", std::chrono::milliseconds(1500));
  view.AddNote("No answer\x1b[2J");
  view.EndWait();
  view.SetRunning(false);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(notes.str(), "Waiting before the next attempt (1.5 s)\nNo answer\\x1b[2J\n");
}

} // namespace
} // namespace zol::cli
