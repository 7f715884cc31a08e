#pragma once
// Where a line trace goes: a file that this run creates for itself. POSIX and Win32 sides live in
// TraceFilePosix.cpp and TraceFileWin32.cpp.
#include <memory>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace zol {

class ITraceSink {
public:
  virtual ~ITraceSink() = default;
  // Appends whole lines; false when they could not be written completely.
  virtual bool Append(std::string_view lines) = 0;
};

// Creates the file, which must not exist yet (a trace is never overwritten), readable and writable
// by its owner only (0600 on POSIX), opened for appending. Another program may append to it while
// it is open here (the DFU tool adds its part of the line). A failure says why, for the user.
Result<std::unique_ptr<ITraceSink>> CreateTraceFile(const std::string& path);

} // namespace zol
