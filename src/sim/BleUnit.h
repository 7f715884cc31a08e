#pragma once
// The BLE module's DFU boot loader on the line: host bytes go to the boot loader state machine,
// its answers go back. After a validated image was executed the unit restarts with the version of
// the init packet. The init packet signing key and the carried package come from files.
#include "sim/SimOptions.h"
#include "sim/Trace.h"
#include "sim/Unit.h"
#include "sim/UnitState.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zolsim {

class BleUnit : public IUnit {
public:
  // Throws std::runtime_error when a needed file cannot be read.
  BleUnit(const BleUnitOptions& options, const UnitCodes& codes, UnitState& state);
  ~BleUnit() override;
  BleUnit(const BleUnit&) = delete;
  BleUnit& operator=(const BleUnit&) = delete;

  // The boot loader keeps its objects across sessions and waits for the host's first request.
  void PowerOn() override {}
  std::optional<std::chrono::milliseconds> PowerOnDelay() const override { return std::nullopt; }
  Frame PowerOnFrame() override { return {}; }
  // SLIP frames in, the boot loader's answers out.
  void OnHostBytes(std::span<const std::uint8_t> in, std::vector<Frame>& hostFrames,
                   std::vector<std::uint8_t>& out) override;
  void FramesOfOutput(std::span<const std::uint8_t> out, std::vector<Frame>& frames) override;
  void OnLineReset() override;

  static bool Available(); // false when built without the boot loader

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  // Cut what passes into SLIP frames for the trace.
  SlipSplitter hostSplitter_;
  SlipSplitter outputSplitter_;
};

// Reads a whole file; throws std::runtime_error naming the file.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
// Reads one member of a zip archive; throws std::runtime_error.
std::vector<std::uint8_t> ReadZipMember(const std::string& zipPath, const std::string& member);

// fw_version of an init packet (e.g. 20500) as the version word the unit reports (0x0205).
std::uint16_t VersionWordFromFwVersion(std::uint32_t fwVersion);

} // namespace zolsim
