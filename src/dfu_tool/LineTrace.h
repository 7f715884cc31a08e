#pragma once
// --trace FILE: every byte the tool reads from and writes to its serial line, with its time, and
// the port's opens, closes and baud, appended to FILE in umockdev's script format: "r <ms> <data>"
// and "w <ms> <data>" lines (<ms> the time since the previous such line, <data> the bytes with
// those below 32 written as '^' and the byte + 64, '^' as "^`"), the port's events as '#' comment
// lines. Successive reads (or writes) less than 10 ms apart are one line. The updater passes its
// own trace file, so that a BLE run's whole line is in one file in order; a file the tool creates
// itself (mode 0600) gets a first and a last line of its own.
//
// A trace is an extra: when its file cannot be opened or a line cannot be written (a full disk),
// the run goes on exactly as without a trace. Writing stops, and the tool says once in its log
// (standard error) that its part of the trace is incomplete.
#include "dfu_tool/SerialPort.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zoldfu {

// The data field of a script line.
std::string EscapeScriptData(std::span<const std::uint8_t> bytes);

// Appends whole lines to the trace file; one implementation per platform.
class TraceFile {
public:
  virtual ~TraceFile() = default;
  // Throws std::runtime_error, naming the file and the system's reason, when not all could be written.
  virtual void Append(std::string_view lines) = 0;
};

struct OpenedTraceFile {
  std::unique_ptr<TraceFile> file;
  bool created = false; // the file did not exist before
};

// Opens the file for appending, creating it with mode 0600 when missing. Throws std::runtime_error.
OpenedTraceFile OpenTraceFile(const std::string& path);

class LineTrace {
public:
  // Told once, in words for the log, that the trace cannot be written on.
  using IncompleteNote = std::function<void(const std::string& message)>;

  LineTrace(OpenedTraceFile opened, IncompleteNote incomplete);
  ~LineTrace();
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  void Read(std::span<const std::uint8_t> bytes);
  void Write(std::span<const std::uint8_t> bytes);
  void Event(std::string_view text);

  // False once a line could not be written; nothing is written after it.
  bool Complete() const { return file_ != nullptr; }

private:
  using Clock = std::chrono::steady_clock;
  void Operation(char op, std::span<const std::uint8_t> bytes);
  void FlushPending();
  void Put(std::string_view lines) noexcept;

  std::unique_ptr<TraceFile> file_; // null once the trace is incomplete
  IncompleteNote incomplete_;
  bool created_;
  Clock::time_point lastOp_;
  char pendingOp_ = 0;
  std::uint64_t pendingMs_ = 0;
  std::vector<std::uint8_t> pendingBytes_;
};

// Starts the trace of this run (none until called). A file that cannot be opened leaves the run
// without a trace, said once in the log.
void StartLineTrace(const std::string& path);
// Ends it: the last merged line is written. Also done at exit.
void StopLineTrace();

// Opens the port as OpenSerialPort does; while a trace runs, what happens on it is traced.
std::unique_ptr<SerialPort> OpenTracedSerialPort(const SerialSettings& settings);

} // namespace zoldfu
