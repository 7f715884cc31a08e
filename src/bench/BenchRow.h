#pragma once
// What the bench window shows of a port and of a finished run: pure data and its texts.
#include <chrono>
#include <string>

namespace zol::bench {

// Running states first (WaitingForLogger .. Waiting), then the ends.
enum class RowState {
  WaitingForLogger, // the run started, nothing heard of the logger yet
  Identifying,      // the logger answered; unit and firmware being read
  Updating,         // the image is being sent (percent)
  Waiting,          // a wait of the run with its purpose and countdown (waitText, waitSeconds)
  Done,             // updated and confirmed
  UpToDate,         // the unit already ran the chosen firmware: not programmed
  Failed,
  Cancelled,
  Unplugged,        // the port went away during the run (while running: its end follows)
};

struct BenchRow {
  std::string port;
  std::string serial; // the adapter's USB serial number, "" where there is none
  long long run = 0;
  RowState state = RowState::WaitingForLogger;
  bool running = false; // the run has not ended yet (also for Unplugged while its end follows)
  int percent = 0;
  std::string logger; // "26135 ZOL610WxD 2.00"
  std::string unit;   // "26153 ZOL610W2D"
  std::string before; // unit firmware version before the update
  std::string after;  // as read back after it
  std::string text;   // the last report text; the result's text once ended
  std::string advice; // once ended: what happened, the unit's state, what to do next
  std::string waitText; // Waiting: the purpose ("Waiting for the unit to restart")
  long long waitSeconds = 0; // Waiting: seconds left, rounded up
  std::chrono::milliseconds elapsed{0};
  bool retry = false; // a Retry is offered

  bool operator==(const BenchRow&) const = default;
};

struct BenchCounts {
  int updated = 0;
  int upToDate = 0;
  int failed = 0;
  int cancelled = 0;
  int running = 0;

  bool operator==(const BenchCounts&) const = default;
};

struct BenchResult {
  std::string time; // local "HH:MM:SS" of the end
  std::string port;
  std::string serial;
  std::string logger;
  std::string before;
  std::string after;
  std::string result; // ResultText of the row at its end
  std::string advice; // the row's advice at its end
};

bool Running(RowState state);
// "Waiting for the logger", "Identifying", "Updating", "Waiting", "Done", "Already up to date",
// "Failed", "Cancelled", "Unplugged during the run".
std::string StateName(RowState state);
// The state column: the state's name, with the percentage while updating, the purpose and
// countdown while waiting, the versions when done, the reason when failed or unplugged.
std::string StateText(const BenchRow& row);
// The result column of the results list: "updated 1.03 -> 1.04", "already up to date (1.04)",
// "failed: <reason>", "cancelled", "unplugged during the run: <reason>".
std::string ResultText(const BenchRow& row);
// "12 s", "3 min 04 s"
std::string ElapsedText(std::chrono::milliseconds elapsed);
// "Updated 3   Up to date 1   Failed 1   Running 2" (up to date and cancelled only when there are any)
std::string CountsText(const BenchCounts& counts);

} // namespace zol::bench
