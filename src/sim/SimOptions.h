#pragma once
// The simulator's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zolsim {

enum class UnitKind { Wlan, Ble, None };
enum class SimMode { Logger, Bootloader };

// The WLAN unit's own options: its power-on frame and its faults.
struct WlanUnitOptions {
  std::uint32_t porDelayMs = 300;             // power-on frame this long after the host is seen at 57600
  bool porBadCrc = false;                     // power-on frame with a wrong CRC
  bool porNotPor = false;                     // a long frame instead of the power-on frame
  bool porFlags0 = false;                     // power-on frame with bit 0 of the flags clear
  std::optional<std::uint32_t> statusOnBlock; // 1-based data block that gets statusForBlock
  std::uint8_t statusForBlock = 11;
};

// The BLE unit's own options: the boot loader's signing key, the package its preloads come from,
// its faults and limits.
struct BleUnitOptions {
  std::string publicKeyFile;
  std::string packageFile;
  bool wrongPingId = false;
  bool pingResult2 = false;
  bool noChecksum = false;
  bool badEscape = false;
  std::optional<std::uint8_t> extErrorInit;
  std::optional<std::uint8_t> extErrorData;
  bool preloadInit = false;
  std::optional<std::uint32_t> preloadData;
  std::optional<std::uint32_t> preloadDataBad;
  std::uint32_t mtu = 131;
  std::uint32_t maxData = 4096;
  std::uint32_t maxCommand = 512;
};

struct SimOptions {
  UnitKind unit = UnitKind::Wlan;
  SimMode mode = SimMode::Logger;
  bool pace = true;
  std::string link;
  std::string control; // FIFO for the plug commands (unplug, plug [options])
  std::string logFile;
  std::string traceFile;
  std::string reportFile;
  std::optional<std::uint32_t> exitAfterMs;
  std::string replayFile; // play the device side of this line trace instead of simulating
  bool fast = false;      // replay: answer at once instead of after the recorded time

  // Identity.
  std::uint16_t loggerClass = 26135;
  std::uint16_t loggerVersion = 0x0200;
  std::optional<std::uint16_t> updateClass, platform, print;
  std::optional<std::uint16_t> fwClass, fwVersion, fwPrint, fwPlatform;
  bool keepVersion = false;

  // Logger faults.
  bool silent = false;
  std::uint32_t corruptCrc = 0;
  bool exceptionFlag = false;

  // Line fault: the line goes dead after this many host bytes in transparent mode.
  std::optional<std::uint64_t> dropAfter;

  WlanUnitOptions wlan;
  BleUnitOptions ble;
};

struct ParseResult {
  std::optional<SimOptions> options; // absent: exit with exitCode (help or usage error)
  int exitCode = 0;
};

// Parses argv; prints help or the usage error itself.
ParseResult ParseSimOptions(int argc, char** argv);

// "26135" or "0x6617"; nullopt when not a number or out of range.
std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t max);

} // namespace zolsim
