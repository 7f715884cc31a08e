#pragma once
// What a bench shows of a port and of a finished run, as the station model keeps it: pure data.
// The terminal station and the bench window put it into words of their own.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runs/Advice.h"

namespace zol::runs {

// Running states first (WaitingForLogger .. Waiting), then the ends.
enum class RowState {
  WaitingForLogger, // the run started, nothing heard of the logger yet (or it is being asked again)
  Identifying,      // the logger answered; unit and firmware being read
  Updating,         // the image is being sent (percent)
  Waiting,          // a wait of the run with its purpose and countdown (waitText, waitSeconds)
  Done,             // updated and confirmed
  UpToDate,         // the unit already ran the chosen firmware: not programmed
  Newer,            // the unit runs a newer version of the chosen firmware: not programmed
  Failed,
  Cancelled,
  Unplugged, // the port went away during the run (while running: its end follows)
};

struct PortRow {
  std::string port = {};
  std::string serial = {}; // the adapter's USB serial number, "" where there is none
  std::string usb = {};    // "0403:6015 FT4Z1A2B", "" for a port without USB identity
  long long run = 0;
  RowState state = RowState::WaitingForLogger;
  bool running = false; // the run has not ended yet (also for Unplugged while its end follows)
  int percent = 0;
  int attempt = 1;           // the worker's attempt; above 1 after the logger did not answer
  std::string logger = {};   // "26135 ZOL610WxD 2.00"
  std::string unit = {};     // "26153 ZOL610W2D"
  std::string before = {};   // unit firmware version before the update
  std::string after = {};    // as read back after it
  std::string text = {};     // the last report text; the result's text once ended
  std::string advice = {};   // once ended: what happened, the unit's state, what to do next
  std::string waitText = {}; // Waiting: the purpose ("Waiting for the unit to restart")
  long long waitSeconds = 0; // Waiting: seconds left, rounded up
  std::chrono::milliseconds elapsed{0};
  int exitStatus = 0;                       // once ended
  std::optional<int> resultCode = {};       // once ended, when the run reported one
  RunStage stage = RunStage::BeforeUnit;    // how far the run got, as its line showed it
  std::vector<std::string> toolErrors = {}; // once ended: a BLE unit's DFU tool's "Error: ..." lines
  std::string trace = {};                   // once ended: the trace file kept of the run, "" for none
  bool retry = false;                       // a Retry is offered (a failed or cancelled run, its logger there)
  // False once the port went away after its run had ended: the row stays, marked, where the front
  // keeps rows (StationSettings::keepRows) until the port's next run or ClearUnplugged.
  bool present = true;
  bool cancelling = false; // this run alone was asked to stop (Cancel); its end follows

  bool operator==(const PortRow&) const = default;
};

// One count per logger, by the outcome of its last run: a logger whose failed run is retried counts
// as running while the retry goes on, then by the retry's end. A logger that goes and a new one on
// the same port count apart.
struct StationCounts {
  int updated = 0;
  int failed = 0;
  int cancelled = 0;
  int running = 0;
  int upToDate = 0; // units that already ran the chosen firmware, not programmed
  int newer = 0;    // units that run a newer version of it, not programmed

  bool operator==(const StationCounts&) const = default;
};

// A finished run as a results list keeps it: its row at the end, and when it ended.
struct StationResult {
  std::string date = {};   // local "YYYY-MM-DD" of the end
  std::string time = {};   // local "HH:MM:SS" of the end
  PortRow row = {};        // the run's row at its end
  std::string result = {}; // the bench's result words at its end (filled by the front)
};

bool IsRunningState(RowState state);

} // namespace zol::runs
