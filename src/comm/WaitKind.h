#pragma once
// The long waits of an update that a front end may show while they last.
#include <chrono>
#include <functional>

namespace zol {

enum class WaitKind {
  Start,    // the pause before the logger is first addressed
  HandOver, // the pause after the logger switched the line over to a BLE unit's DFU tool
  Restart,  // the unit's restart after programming, before its version is read back
  Repeat,   // the front end's pause before a run without an answer is repeated (not the worker's)
};

// Called with the wait's whole length right before it begins, on the thread that waits.
using WaitAnnouncer = std::function<void(WaitKind what, std::chrono::milliseconds length)>;

} // namespace zol
