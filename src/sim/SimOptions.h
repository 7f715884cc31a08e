#pragma once
// The simulator's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zolsim {

enum class UnitKind { Wlan, Ble, None };
enum class SimMode { Logger, Bootloader };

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

  // WLAN unit faults.
  std::uint32_t porDelayMs = 300;
  bool porBadCrc = false;
  bool porNotPor = false;
  bool porFlags0 = false;
  std::optional<std::uint32_t> statusOnBlock;
  std::uint8_t statusForBlock = 11;
  std::optional<std::uint64_t> dropAfter;

  // BLE boot loader.
  std::string publicKeyFile;
  std::string packageFile;
  bool bleWrongPingId = false;
  bool blePingResult2 = false;
  bool bleNoChecksum = false;
  bool bleBadEscape = false;
  std::optional<std::uint8_t> bleExtErrorInit;
  std::optional<std::uint8_t> bleExtErrorData;
  bool blePreloadInit = false;
  std::optional<std::uint32_t> blePreloadData;
  std::optional<std::uint32_t> blePreloadDataBad;
  std::uint32_t bleMtu = 131;
  std::uint32_t bleMaxData = 4096;
  std::uint32_t bleMaxCommand = 512;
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
