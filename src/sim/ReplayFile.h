#pragma once
// The trace file given to --replay. It comes from outside, so only a regular file is read (a FIFO
// or a device such as /dev/zero is refused before a byte is read, and nothing can block the
// opening), up to cMaxTraceBytes, in chunks, asking between chunks whether to stop.
#include "sim/ReplayScript.h"

#include <functional>
#include <optional>
#include <string>

namespace zolsim {

// The parsed trace; none when stopRequested returned true before it was read to its end. Throws
// ReplayError (the file's name is not in the message) when it cannot be read or parsed.
std::optional<ReplayScript> LoadReplayScript(const std::string& path, const std::function<bool()>& stopRequested);

} // namespace zolsim
