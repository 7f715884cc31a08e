// The command line's console rendering: report lines with their stamps, and on a terminal one
// progress bar redrawn below them.
#include "cli/ConsoleView.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/EventLoop.h"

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

TEST(ConsoleView, PipeGetsProgressAsReportLines) {
  EventLoop loop;
  std::ostringstream out;
  ConsoleView view(out, loop, TestSettings(false));
  view.SetRunning(true);
  view.AddReport("Start");
  view.AddProgressReport("Progress 5%");
  // Without a terminal this writes nothing: the percentage is already in the report line above.
  view.SetProgress(5);
  view.SetRunning(false);
  EXPECT_EQ(out.str(), "T -> Start\nT -> Progress 5%\n");
}

TEST(ConsoleView, TerminalRedrawsOneBarAndKeepsReportLinesAboveIt) {
  EventLoop loop;
  std::ostringstream out;
  ConsoleView view(out, loop, TestSettings(true));
  view.SetRunning(true);
  view.SetProgress(0); // no bar before the first progress
  // On a terminal this text is not printed, since the bar shows the progress instead.
  view.AddProgressReport("Progress 25%");
  view.SetProgress(25);
  view.AddReport("unit text");
  view.SetProgress(50);
  view.SetRunning(false);
  const std::string bar25 = ConsoleView::BarText(25);
  const std::string bar50 = ConsoleView::BarText(50);
  // The report erases the 25% bar, prints its line and draws that bar again below. Ending the run
  // redraws the 50% bar and adds a newline, so later output starts beneath it.
  EXPECT_EQ(out.str(), "\r" + bar25 + "\x1b[K" + "\r\x1b[K" + "T -> unit text\n" + "\r" + bar25 + "\x1b[K" + "\r" +
                           bar50 + "\x1b[K" + "\r" + bar50 + "\x1b[K" + "\n");
  // The bar has 40 cells, so 25% fills 10; the number is padded to three places.
  EXPECT_EQ(ConsoleView::BarText(25), "[##########..............................]  25%");
  EXPECT_EQ(ConsoleView::BarText(100), "[########################################] 100%");
}

} // namespace
} // namespace zol::cli
