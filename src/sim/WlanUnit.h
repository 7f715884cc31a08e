#pragma once
// The WLAN module's boot loader behind the logger's transparent mode. After power-on it announces
// itself with a power-on frame (short frame of type 1), waits for the host's acknowledgement, then
// takes begin (12: unpacked and packed size), data (14: offset and block, contiguous) and end (13),
// each answered with a long frame carrying a status byte (10 = done). The packed stream is inflated
// as it arrives; at the end both sizes and the image itself are checked before the unit restarts
// with the new version. Pure state machine: bytes in, bytes out.
#include "sim/KeFrames.h"
#include "sim/Sha256.h"
#include "sim/UnitState.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zolsim {

struct WlanConfig {
  std::uint16_t unitClass = 26153;
  std::uint16_t platform = 18;
  std::uint16_t print = 31;
  bool porBadCrc = false;                     // power-on frame with a wrong CRC
  bool porNotPor = false;                     // a long frame instead of the power-on frame
  bool porFlags0 = false;                     // power-on frame with bit 0 of the flags clear
  std::optional<std::uint32_t> statusOnBlock; // 1-based data block that gets statusForBlock
  std::uint8_t statusForBlock = 11;
  bool keepVersion = false; // report the old version after a good update
};

class WlanUnit {
public:
  static constexpr std::uint8_t cStatusDone = 10;
  static constexpr std::uint8_t cStatusRefused = 12;

  WlanUnit(WlanConfig config, UnitState& state);
  ~WlanUnit();
  WlanUnit(const WlanUnit&) = delete;
  WlanUnit& operator=(const WlanUnit&) = delete;

  // Power-on (the logger switched the line through): forget the session, keep what was programmed.
  void PowerOn();
  // The power-on frame to send now (and remember it was sent).
  std::vector<std::uint8_t> PowerOnFrame();
  // Host bytes; frames seen go to `frames` (for the trace), answers are appended to `out`.
  // Returns true when the state report changed.
  bool OnHostBytes(std::span<const std::uint8_t> in, std::vector<KeFrame>& frames, std::vector<std::uint8_t>& out);
  // The line was closed or reopened: drop a half-received frame.
  void OnLineReset() { decoder_.Reset(); }

private:
  struct Inflater;
  enum class Phase { Off, PorSent, Acked, Restarted };

  bool HandleCommand(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);
  std::uint8_t Begin(std::span<const std::uint8_t> p);
  std::uint8_t Data(std::span<const std::uint8_t> p);
  std::uint8_t End();
  void Error(std::string text);

  WlanConfig config_;
  UnitState& state_;
  KeDecoder decoder_;
  Phase phase_ = Phase::Off;
  std::uint8_t porByte0_ = 0x08;

  // Current transfer.
  bool begun_ = false;
  std::uint32_t unpackedSize_ = 0;
  std::uint32_t packedSize_ = 0;
  std::uint32_t nextOffset_ = 0;
  std::unique_ptr<Inflater> inflater_;
  std::vector<std::uint8_t> image_;
  Sha256Stream imageHash_;
};

} // namespace zolsim
