#pragma once
// Keeps the machine from going to sleep while an update runs or a station watches. SleepBlock is
// the RAII owner; a ISleepBackend hands out the holds: the system's (logind's inhibitor lock on
// Linux, a power request on Windows) or a test's. Where the system offers none (no system bus, no
// logind, a refusal), a SleepBlock holds nothing and nothing is printed: the run goes on as before.
#include <memory>
#include <string_view>

namespace zol::platform {

// The texts the system shows for the hold (logind's "who" and "why", Windows' reason).
inline constexpr std::string_view cSleepBlockWho = "ZOL KE Firmware Update";
inline constexpr std::string_view cSleepBlockWhy = "Firmware update in progress";

// One hold that the system granted; released when destroyed.
class SleepHold {
public:
  SleepHold() = default;
  virtual ~SleepHold() = default;
  SleepHold(const SleepHold&) = delete;
  SleepHold& operator=(const SleepHold&) = delete;
};

class ISleepBackend {
public:
  virtual ~ISleepBackend() = default;
  // A new hold, independent of any other; nullptr when the system grants none. Never throws.
  virtual std::unique_ptr<SleepHold> Acquire() = 0;
};

// This system's backend: logind over the system D-Bus where the build has sd-bus, Windows' power
// requests on Windows, otherwise one that never grants a hold.
ISleepBackend& SystemSleepBackend();

// Holds the machine awake from construction to destruction. Holders may overlap: each has its own
// hold, and the machine may sleep again once the last one is gone.
class SleepBlock {
public:
  explicit SleepBlock(ISleepBackend& backend = SystemSleepBackend()) : hold_(backend.Acquire()) {}
  // Whether the system granted the hold.
  bool Held() const noexcept { return hold_ != nullptr; }

private:
  std::unique_ptr<SleepHold> hold_;
};

} // namespace zol::platform
