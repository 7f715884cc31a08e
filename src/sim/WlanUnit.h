#pragma once
// The WLAN module's boot loader behind the logger's transparent mode. After power-on it announces
// itself with a power-on frame (short frame of type 1), waits for the host's acknowledgement, then
// takes begin (12: unpacked and packed size), data (14: offset and block, contiguous) and end (13),
// each answered with a long frame carrying a status byte (10 = done). The packed stream is inflated
// as it arrives; at the end both sizes and the image itself are checked before the unit restarts
// with the new version. Pure state machine: bytes in, bytes out.
#include "sim/KeFrames.h"
#include "sim/Sha256.h"
#include "sim/SimOptions.h"
#include "sim/Unit.h"
#include "sim/UnitState.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zolsim {

class WlanUnit : public IUnit {
public:
  static constexpr std::uint8_t cStatusDone = 10;
  static constexpr std::uint8_t cStatusRefused = 12;

  WlanUnit(const WlanUnitOptions& options, const UnitCodes& codes, UnitState& state);
  ~WlanUnit() override;
  WlanUnit(const WlanUnit&) = delete;
  WlanUnit& operator=(const WlanUnit&) = delete;

  // Forgets the session, keeps what was programmed.
  void PowerOn() override;
  std::optional<std::chrono::milliseconds> PowerOnDelay() const override;
  // The power-on frame (and remembers that it was sent).
  Frame PowerOnFrame() override;
  // KE frames in; after the acknowledgement every command gets a long frame with a status byte.
  void OnHostBytes(std::span<const std::uint8_t> in, std::vector<Frame>& hostFrames,
                   std::vector<std::uint8_t>& out) override;
  void FramesOfOutput(std::span<const std::uint8_t> out, std::vector<Frame>& frames) override;
  void OnLineReset() override;

private:
  struct Inflater;
  enum class Phase { Off, PorSent, Acked, Restarted };

  void HandleCommand(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);
  std::uint8_t Begin(std::span<const std::uint8_t> p);
  std::uint8_t Data(std::span<const std::uint8_t> p);
  std::uint8_t End();
  void Error(std::string text);

  WlanUnitOptions options_;
  UnitCodes codes_;
  UnitState& state_;
  KeDecoder decoder_;
  KeDecoder outputDecoder_; // cuts the answers into frames for the trace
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
