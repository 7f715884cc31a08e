#include "cli/ConsoleView.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/TextEscape.h"
#include "presenter/ReportLine.h"

namespace zol::cli {

namespace {
constexpr int cBarWidth = 40;
}

ConsoleView::ConsoleView(std::ostream& out, MessageLoop& loop, Settings settings)
    : out_(out), loop_(loop), settings_(std::move(settings)) {
  if (!settings_.stamp) settings_.stamp = [](const std::string& text) { return FormatReportLine(text); };
}

std::string ConsoleView::BarText(std::int32_t position) {
  const int pos = std::clamp(position, 0, 100);
  const int filled = pos * cBarWidth / 100;
  // Appended piece by piece: operator+ of temporaries here makes GCC 12 warn of overlapping copies.
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(cBarWidth - filled), '.');
  bar.append("] ");
  const std::string pct = std::to_string(pos);
  bar.append(3 - std::min<std::size_t>(3, pct.size()), ' ');
  bar.append(pct).append("%");
  return bar;
}

void ConsoleView::EraseBar() {
  if (!barShown_) return;
  out_ << "\r\x1b[K";
  barShown_ = false;
}

void ConsoleView::DrawBar() {
  out_ << '\r' << BarText(position_) << "\x1b[K" << std::flush;
  barShown_ = true;
}

std::string ConsoleView::SecondsText(std::chrono::milliseconds length) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(length.count()) / 1000.0);
  return buf;
}

void ConsoleView::Redraw(bool bar) {
  if (waiting_) DrawWait();
  else if (bar) DrawBar();
}

void ConsoleView::FlushProgress() {
  if (const auto held = progressLines_.Flush()) out_ << *held << '\n';
  // A progress report whose value never came is written as it is.
  if (progressLine_) out_ << *std::exchange(progressLine_, std::nullopt) << '\n';
}

void ConsoleView::AddReport(const std::string& text) {
  FlushProgress();
  const bool redraw = barShown_;
  EraseBar();
  out_ << settings_.stamp(EscapeControls(text)) << '\n';
  Redraw(redraw);
  out_.flush();
}

void ConsoleView::AddNote(const std::string& text) {
  FlushProgress();
  if (!settings_.terminal && settings_.notes != nullptr) {
    out_.flush();
    *settings_.notes << EscapeControls(text) << '\n' << std::flush;
    return;
  }
  const bool redraw = barShown_;
  EraseBar();
  out_ << EscapeControls(text) << '\n';
  Redraw(redraw);
  out_.flush();
}

void ConsoleView::ShowWait(const std::string& text, std::chrono::milliseconds length) {
  EndWait();
  if (!settings_.terminal) {
    AddNote(text + " (" + SecondsText(length) + ")");
    return;
  }
  waiting_ = true;
  waitText_ = text;
  waitUntil_ = Clock::now() + length;
  ++waitSerial_;
  DrawWait();
  ScheduleTick();
}

void ConsoleView::DrawWait() {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(waitUntil_ - Clock::now()).count();
  const long long seconds = std::max<long long>(0, (left + 999) / 1000);
  out_ << '\r' << waitText_ << ": " << seconds << " s\x1b[K" << std::flush;
  barShown_ = true;
}

void ConsoleView::ScheduleTick() {
  // The next tick when the shown number of seconds changes (rounded up, so that the last second
  // shows until the wait is over); the wait's end is its last tick.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(waitUntil_ - Clock::now()).count();
  if (left <= 0) {
    EndWait();
    return;
  }
  const auto delay = left % 1000 == 0 ? 1000 : left % 1000;
  loop_.RunLater(static_cast<std::uint32_t>(delay), [this, serial = waitSerial_] {
    if (!waiting_ || serial != waitSerial_) return;
    if (Clock::now() < waitUntil_) DrawWait();
    ScheduleTick();
  });
}

void ConsoleView::EndWait() {
  if (!waiting_) return;
  waiting_ = false;
  ++waitSerial_;
  EraseBar();
  if (running_ && position_ > 0) DrawBar();
  out_.flush();
}

void ConsoleView::AddProgressReport(const std::string& text) {
  // On a terminal the bar shows the progress. On a file or pipe the line is stamped now and
  // written (or held back) when its value comes with SetProgress, which follows it.
  if (settings_.terminal) return;
  if (progressLine_) out_ << *progressLine_ << '\n'; // a report whose value never came: as it is
  progressLine_ = settings_.stamp(EscapeControls(text));
}

void ConsoleView::SetProgress(std::int32_t position) {
  position_ = position;
  if (!settings_.terminal) {
    if (progressLine_) {
      if (const auto line = progressLines_.Take(position, *std::exchange(progressLine_, std::nullopt)))
        out_ << *line << '\n' << std::flush;
    }
    return;
  }
  if (position > 0) EndWait();
  if (waiting_) return; // a new run's 0 leaves the countdown of the wait before it
  if (running_ && position > 0) {
    DrawBar();
  } else {
    EraseBar(); // a new run starts at 0: no bar until its first progress
    out_.flush();
  }
}

void ConsoleView::SetRunning(bool running) {
  if (!settings_.terminal) {
    FlushProgress();
    out_.flush();
    if (running) progressLines_.Restart(); // a new attempt's transfer shows its first line
  }
  running_ = running;
  if (!running) EndWait();
  if (!running && barShown_) {
    // Leave the last state of the bar on its own line.
    DrawBar();
    out_ << '\n' << std::flush;
    barShown_ = false;
  }
}

void ConsoleView::Beep() {
  if (settings_.beep != nullptr) *settings_.beep << '\a' << std::flush;
}

void ConsoleView::RunLater(std::uint32_t ms, std::function<void()> fn) { loop_.RunLater(ms, std::move(fn)); }

} // namespace zol::cli
