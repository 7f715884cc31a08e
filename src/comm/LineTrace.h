#pragma once
// A byte-exact trace of a run's serial line, in umockdev's script format: one line per operation,
// "r <ms> <data>" for bytes the updater read, "w <ms> <data>" for bytes it wrote, where <ms> is the
// time since the previous r or w line and <data> the bytes escaped (bytes below 32 as '^' and the
// byte + 64, '^' itself as "^`", every other byte as it is). Our own events (the port opened,
// closed, its baud, the hand-over to the DFU tool, the run's result) are '#' comment lines, which
// umockdev ignores and zol-sim --replay follows. docs/trace-format.md describes the whole file.
//
// Successive reads (or writes) less than 10 ms apart are merged into one line, as umockdev's
// recorder merges writes: a replay may deliver and accept any chunking of them. The trace is shared
// by the worker's thread and the front end, so every call takes its lock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/TraceFile.h"

namespace zol {

// The data field of a script line for these bytes.
std::string EscapeScriptData(std::span<const std::uint8_t> bytes);
// The same escaping for the text of a comment line (a line end in it would end the line).
std::string EscapeScriptText(std::string_view text);
// One whole operation line with its line end: "w 12 ^A^B\n".
std::string ScriptLine(char op, std::uint64_t ms, std::span<const std::uint8_t> bytes);
// One whole comment line: "# close\n".
std::string CommentLine(std::string_view text);

inline constexpr const char* cTraceFirstLine = "zol-ke-update line trace 1 (umockdev script format)";
inline constexpr const char* cTraceLastLine = "end";

class LineTrace {
public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // Writes the first line at once. sink receives whole lines; now is the clock of the times.
  LineTrace(std::unique_ptr<ITraceSink> sink, std::string path, Now now = &Clock::now);
  ~LineTrace();
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  void Read(std::span<const std::uint8_t> bytes);
  void Write(std::span<const std::uint8_t> bytes);
  // A comment line; the merged line before it is written first.
  void Event(std::string_view text);
  // The next r or w counts its time from now: another program wrote the lines since the last one.
  void Rebase();
  // Writes the last line; nothing is written after it.
  void Close();

  // The file, as given.
  const std::string& Path() const { return path_; }
  // False once a line could not be written (a full disk); the trace is incomplete then.
  bool Complete() const;

private:
  void Operation(char op, std::span<const std::uint8_t> bytes);
  void FlushPendingLocked();
  void PutLocked(const std::string& line);

  mutable std::mutex mutex_;
  std::unique_ptr<ITraceSink> sink_;
  std::string path_;
  Now now_;
  Clock::time_point lastOp_;
  char pendingOp_ = 0; // 0: none
  std::uint64_t pendingMs_ = 0;
  std::vector<std::uint8_t> pendingBytes_;
  bool complete_ = true;
  bool closed_ = false;
};

} // namespace zol
