#pragma once
// The BLE module's DFU boot loader on the line: host bytes go to the boot loader state machine,
// its answers go back. After a validated image was executed the unit restarts with the version of
// the init packet. The init packet signing key and the carried package come from files.
#include "sim/SimOptions.h"
#include "sim/UnitState.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zolsim {

class BleUnit {
public:
  // Throws std::runtime_error when a needed file cannot be read.
  BleUnit(const SimOptions& options, UnitState& state);
  ~BleUnit();
  BleUnit(const BleUnit&) = delete;
  BleUnit& operator=(const BleUnit&) = delete;

  // Returns true when the state report changed.
  bool OnHostBytes(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
  void OnLineReset();

  static bool Available(); // false when built without the boot loader

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads a whole file; throws std::runtime_error naming the file.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
// Reads one member of a zip archive; throws std::runtime_error.
std::vector<std::uint8_t> ReadZipMember(const std::string& zipPath, const std::string& member);

// fw_version of an init packet (e.g. 20500) as the version word the unit reports (0x0205).
std::uint16_t VersionWordFromFwVersion(std::uint32_t fwVersion);

} // namespace zolsim
