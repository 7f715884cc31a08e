#pragma once
// The command line's rendering of the presenter: stamped report lines on an output stream; on a
// terminal the progress notifications redraw one bar line in place instead of adding lines, on
// other output only some of their lines are written (ProgressLines.h: the first, one per tenth and
// the last of a transfer).
// Status texts and result boxes repeat the report line, so they print nothing of their own.
// Control characters in a text (a crafted port name) are shown escaped, never sent raw.
// A long wait shows on a terminal as a line in place of the bar that counts down each second
// ("Waiting for the unit to restart: 18 s"), on other output as one line when it begins (on the
// notes stream).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "cli/MessageLoop.h"
#include "cli/ProgressLines.h"
#include "presenter/Presenter.h"

namespace zol::cli {

class ConsoleView : public IPresenterView {
public:
  struct Settings {
    std::string port;
    bool readInfoOnly = false;
    bool terminal = false;        // out is a terminal: draw a progress bar
    std::ostream* beep = nullptr; // where the bell character goes (a terminal), or none
    // Off a terminal: where the lines of waits and notes go, so that out keeps the report lines
    // alone (none: out). On a terminal they share out's line handling with the bar.
    std::ostream* notes = nullptr;
    // Stamps a report line; FormatReportLine with the local time by default.
    std::function<std::string(const std::string&)> stamp;
  };
  ConsoleView(std::ostream& out, MessageLoop& loop, Settings settings);

  void AddReport(const std::string& text) override;
  void AddProgressReport(const std::string& text) override;
  void ClearReport() override {}
  void SetStatus(const std::string&) override {}
  void ShowResult(const std::string&) override {}
  void SetProgress(std::int32_t position) override;
  void SetTitle(const std::string&) override {}
  void SetRunning(bool running) override;
  void Beep() override;
  bool ReadInfoOnlyChecked() override { return settings_.readInfoOnly; }
  std::string PortText() override { return settings_.port; }
  void RunLater(std::uint32_t ms, std::function<void()> fn) override;
  INotificationTarget& NotificationTarget() override { return loop_; }

  // A wait of length begins, text its purpose ("Waiting for the unit to restart").
  void ShowWait(const std::string& text, std::chrono::milliseconds length);
  // The wait shown (if any) is over: its line goes, the bar comes back.
  void EndWait();
  // A line without a time stamp (the advice, a hint), between the report lines.
  void AddNote(const std::string& text);

  // The bar line for a position, e.g. "[##########..............................]  25%".
  static std::string BarText(std::int32_t position);
  // "25 s", "1.5 s".
  static std::string SecondsText(std::chrono::milliseconds length);

private:
  using Clock = std::chrono::steady_clock;
  void EraseBar();
  void DrawBar();
  void DrawWait();
  void Redraw(bool bar);
  void ScheduleTick();
  // Off a terminal: writes the progress line held back, before anything else is written.
  void FlushProgress();

  std::ostream& out_;
  MessageLoop& loop_;
  Settings settings_;
  std::int32_t position_ = 0;
  bool barShown_ = false;
  bool running_ = false;
  bool waiting_ = false; // a wait's countdown holds the line (terminal only)
  std::string waitText_;
  Clock::time_point waitUntil_;
  std::uint64_t waitSerial_ = 0; // a tick of an earlier wait finds another number and does nothing
  // Off a terminal: the stamped line of the latest progress report, until its value comes with
  // SetProgress; and which of those lines are written.
  std::optional<std::string> progressLine_;
  ProgressLines progressLines_;
};

} // namespace zol::cli
