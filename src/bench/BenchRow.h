#pragma once
// What the bench window shows of a port and of a finished run: pure data and its texts.
#include <chrono>
#include <string>

namespace zol::bench {

enum class RowState { WaitingForLogger, Identifying, Updating, Done, Failed, Cancelled, Unplugged };

struct BenchRow {
  std::string port;
  std::string serial; // the adapter's USB serial number, "" where there is none
  long long run = 0;
  RowState state = RowState::WaitingForLogger;
  int percent = 0;
  std::string logger; // "26135 ZOL610WxD 2.00"
  std::string unit;   // "26153 ZOL610W2D"
  std::string before; // unit firmware version before the update
  std::string after;  // as read back after it
  std::string text;   // the last report text; the result's text once ended
  std::chrono::milliseconds elapsed{0};
  bool retry = false; // a Retry is offered
};

struct BenchCounts {
  int updated = 0;
  int failed = 0;
  int cancelled = 0;
  int running = 0;
};

struct BenchResult {
  std::string time; // local "HH:MM:SS" of the end
  std::string port;
  std::string serial;
  std::string logger;
  std::string before;
  std::string after;
  std::string result; // ResultText of the row at its end
};

bool Running(RowState state);
// "Waiting for the logger", "Identifying", "Updating", "Done", "Failed", "Cancelled",
// "Unplugged during the run".
std::string StateName(RowState state);
// The state column: the state's name, with the percentage while updating, the versions when done,
// the reason when failed or unplugged.
std::string StateText(const BenchRow& row);
// The result column of the results list: "updated 1.03 -> 1.04", "failed: <reason>", "cancelled",
// "unplugged during the run: <reason>".
std::string ResultText(const BenchRow& row);
// "12 s", "3 min 04 s"
std::string ElapsedText(std::chrono::milliseconds elapsed);
// "Updated 3   Failed 1   Running 2" (cancelled runs only when there are any)
std::string CountsText(const BenchCounts& counts);

} // namespace zol::bench
