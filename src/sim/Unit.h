#pragma once
// The communication unit behind the logger's transparent mode, as the simulated logger drives it:
// switched on when the logger passes the line through, fed the host's bytes, asked for its power-on
// announcement, reset with the line. Each unit keeps what it went through in the shared UnitState
// that the state report shows.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zolsim {

using Frame = std::vector<std::uint8_t>;

// What every unit is built from besides its own options: its hardware codes (block 2, the defaults
// of its type where the command line gave none) and whether it keeps reporting the old version
// after an update.
struct UnitCodes {
  std::uint16_t updateClass = 0;
  std::uint16_t platform = 0;
  std::uint16_t print = 0;
  bool keepVersion = false;
};

class IUnit {
public:
  virtual ~IUnit() = default;

  // The logger switched the line through to the unit, or the unit has the line alone from the
  // start: a new session; what was programmed stays.
  virtual void PowerOn() = 0;
  // How long after the host is seen at the KE link's rate the unit announces itself; none for a
  // unit that waits for the host without a word.
  virtual std::optional<std::chrono::milliseconds> PowerOnDelay() const = 0;
  // The announcement to send now; asked only of a unit that has a power-on delay.
  virtual Frame PowerOnFrame() = 0;
  // Host bytes: the host's frames seen in them are appended to hostFrames (for the trace), the
  // unit's answers to out.
  virtual void OnHostBytes(std::span<const std::uint8_t> in, std::vector<Frame>& hostFrames,
                           std::vector<std::uint8_t>& out) = 0;
  // The unit's answers cut into its frames, for the trace.
  virtual void FramesOfOutput(std::span<const std::uint8_t> out, std::vector<Frame>& frames) = 0;
  // The line was closed or reopened: half-received frames are dropped.
  virtual void OnLineReset() = 0;
};

} // namespace zolsim
