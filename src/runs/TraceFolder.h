#pragma once
// A folder that keeps the line traces of runs (zol-ke-update-cli --trace): a name of its own for
// each run's trace, what is left of a run's trace once it has ended, and the folder kept within a
// size by removing its oldest traces. The folder may be shared with other users: only the traces
// of this user are counted and removed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace zol::runs {

inline constexpr const char* cTraceExtension = ".trace";
// What a folder of traces may hold before its oldest are removed: a WLAN trace is about 0.6 MB, a
// BLE trace 0.1 MB, so this keeps well over a hundred failed runs.
inline constexpr std::uintmax_t cTraceFolderLimitBytes = 100ull * 1024 * 1024;

// "20261216-060321-136-p4711-r3-ttyUSB0.trace" in folder: the local start time with milliseconds,
// this process's id, the count of names this process has given (1, 2, ...) and the port's last
// name part (anything but letters, digits, '.', '-' and '_' as '_'). No two calls give the same
// name, whatever the port and the time, and no other process gives it, so the folder is not
// looked at: the run creates the file (and refuses one that exists).
std::filesystem::path NewTracePath(const std::filesystem::path& folder, std::string_view port,
                                   std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// True for a file name that NewTracePath gives (or gave, before the process id and count were
// part of it): "YYYYMMDD-HHMMSS-mmm-<rest>.trace".
bool IsTraceName(std::string_view name);

// Removes this user's oldest traces (by modification time, then by name) while this user's traces
// in the folder are together larger than maxBytes; the newest of them always stays. Counted and
// removed are only regular files (no links, no folders) with a trace's name that this user owns
// (on Windows: every regular file with a trace's name). Stops at the first trace that cannot be
// removed and says which and why. A missing folder holds nothing to remove.
Status BoundTraceFolder(const std::filesystem::path& folder, std::uintmax_t maxBytes = cTraceFolderLimitBytes);
// The same for a folder given as UTF-8.
Status BoundTraceFolder(const std::string& folder);

// NewTracePath in the folder given as UTF-8, as an absolute UTF-8 path: the name a child run gets
// (it runs its DFU tool from another folder).
std::string NewTraceFile(const std::string& folder, std::string_view port);

// What is left of a run's trace once the run has ended: a successful run's trace is removed unless
// keep. The path when the trace stays, "" when it was removed or never written.
std::string SettleTrace(const std::string& trace, bool succeeded, bool keep);

} // namespace zol::runs
