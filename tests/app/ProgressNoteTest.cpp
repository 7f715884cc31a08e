// The progress bar's note: a wait counts down in whole seconds and gives way to the percentage when
// it is over; after a repeat the attempt and what to check stay through the next attempt's pauses
// until the logger answers.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/ProgressNote.h"
#include "runs/Advice.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using app::BarNote;
using app::ProgressNote;

std::optional<std::string> Text(const ProgressNote& note, ProgressNote::Clock::time_point at) {
  const auto current = note.Current(at);
  return current ? std::optional(current->text) : std::nullopt;
}

TEST(ProgressNote, AWaitCountsDownInWholeSecondsAndEndsWithItsTime) {
  struct Case {
    WaitKind what;
    std::chrono::milliseconds length;
    std::chrono::milliseconds after;
    std::optional<std::string> shown;
  };
  const std::vector<Case> cases = {
      {WaitKind::Restart, 25s, 0ms, "Unit restarting: 25 s"},
      {WaitKind::Restart, 25s, 7200ms, "Unit restarting: 18 s"},
      {WaitKind::Restart, 25s, 24999ms, "Unit restarting: 1 s"},
      {WaitKind::Restart, 25s, 25s, std::nullopt}, // over: the percentage again
      {WaitKind::Restart, 8s, 1ms, "Unit restarting: 8 s"},
      {WaitKind::Start, 2s, 500ms, "Waiting for the logger: 2 s"},
      {WaitKind::HandOver, 3s, 2500ms, "Passing the line to the unit: 1 s"},
  };
  const auto t0 = ProgressNote::Clock::now();
  for (const auto& c : cases) {
    ProgressNote note;
    note.WaitBegins(c.what, c.length, t0);
    EXPECT_EQ(Text(note, t0 + c.after), c.shown) << c.length.count() << " ms after " << c.after.count() << " ms";
    EXPECT_EQ(note.Counting(t0 + c.after), c.shown.has_value());
  }
  ProgressNote note;
  note.WaitBegins(WaitKind::Restart, 25s, t0);
  EXPECT_EQ(
      note.Current(t0)->toolTip,
      "The unit restarts with its new firmware (25 s); then its version is read back. Keep the logger connected.");
  note.WorkerGoesOn(); // the read-back has begun
  EXPECT_EQ(note.Current(t0), std::nullopt);
}

TEST(ProgressNote, ARepeatsNoteStaysUntilTheLoggerAnswers) {
  const auto t0 = ProgressNote::Clock::now();
  ProgressNote note;
  note.Repeated(1);
  const BarNote first = *note.Current(t0);
  EXPECT_EQ(first.text, "No answer (attempt 1): check cable and logger power");
  EXPECT_EQ(first.toolTip, runs::RepeatHint(1));
  // The next attempt's start pause does not hide it, nor does the end of that pause.
  note.WaitBegins(WaitKind::Start, 2s, t0);
  EXPECT_EQ(note.Current(t0 + 1s), first);
  EXPECT_EQ(note.Current(t0 + 3s), first);
  EXPECT_FALSE(note.Counting(t0 + 1s));
  note.Repeated(2);
  EXPECT_EQ(note.Current(t0)->toolTip, runs::RepeatHint(2));
  // The logger answered: the waits of the run show again.
  note.WorkerGoesOn();
  EXPECT_EQ(note.Current(t0), std::nullopt);
  note.WaitBegins(WaitKind::Restart, 25s, t0);
  EXPECT_EQ(Text(note, t0), "Unit restarting: 25 s");
  note.Clear();
  EXPECT_EQ(note.Current(t0), std::nullopt);
}

} // namespace
} // namespace zol::test
