#pragma once
// A folder that keeps the line traces of runs (zol-ke-update-cli --trace): a new, unused name for
// each run's trace, and the folder kept within a size by removing its oldest traces.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zol::runs {

inline constexpr const char* cTraceExtension = ".trace";
// What a folder of traces may hold before its oldest are removed: a WLAN trace is about 0.6 MB, a
// BLE trace 0.1 MB, so this keeps well over a hundred failed runs.
inline constexpr std::uintmax_t cTraceFolderLimitBytes = 100ull * 1024 * 1024;

// "20261216-060321-136-ttyUSB0.trace" in folder: the local start time with milliseconds and the
// port's last name part (anything but letters, digits, '.', '-' and '_' as '_'); "-2", "-3", ...
// before the extension while a file of that name exists. The file is not created here: the run
// creates it, and refuses a name taken in the meantime.
std::filesystem::path NewTracePath(const std::filesystem::path& folder, std::string_view port,
                                   std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// Removes the oldest traces (by modification time, then by name) while the folder's traces
// together are larger than maxBytes; the newest one always stays. Other files are left alone.
// Returns the files removed.
std::vector<std::filesystem::path> BoundTraceFolder(const std::filesystem::path& folder,
                                                    std::uintmax_t maxBytes = cTraceFolderLimitBytes);

// NewTracePath in the folder given as UTF-8, as an absolute UTF-8 path: the name a child run gets
// (it runs its DFU tool from another folder).
std::string NewTraceFile(const std::string& folder, std::string_view port);

// What is left of a run's trace once the run has ended: a successful run's trace is removed unless
// keep; the folder is then kept within its size. The path when the trace stays, "" when it was
// removed or never written.
std::string SettleTrace(const std::string& folder, const std::string& trace, bool succeeded, bool keep);

} // namespace zol::runs
