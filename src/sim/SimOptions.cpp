/*
 * Builds the command line with CLI11 and turns it into a SimOptions. Plain options and flags are
 * bound directly to fields of one local object, while numbers go through callbacks around
 * ParseNumber, which adds hex input and a range check for each option. Unit and mode are read as
 * names, limited to known ones, and become enum values only after parsing succeeded. The caller
 * gets either the filled options or no options and an exit status.
 */
#include "sim/SimOptions.h"

#include "sim/UnitTypes.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <iostream>

namespace zolsim {

// Accepts the text only when all of it is one number no larger than max, which itself is allowed.
// "0x1F" gives 31, while "010" gives 10, since a leading zero does not mean octal. A bare "0x" is
// too short for the prefix test, is read as decimal, stops at the 'x' and is refused. So are an
// empty text, a sign, surrounding spaces and a value beyond 64 bits.
std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t max) {
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  std::uint64_t value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || value > max)
    return std::nullopt;
  return value;
}

namespace {

// A numeric option (decimal or 0x-hex) that stores into `target`.
template <typename T>
CLI::Option* AddNumber(CLI::App& app, const std::string& name, T& target, const std::string& help, std::uint64_t max) {
  // The callback runs during parse, after this function has returned: name and max are therefore
  // captured by copy, while target is captured by reference and must outlive the parse. The cast
  // checks nothing, so the caller must pass a max that T can hold.
  return app.add_option_function<std::string>(
      name,
      [&target, name, max](const std::string& v) {
        const auto n = ParseNumber(v, max);
        if (!n) throw CLI::ValidationError(name, "not a number in range: " + v);
        target = static_cast<T>(*n);
      },
      help);
}

// Chosen over the template above when the field is a std::optional, as the more specialized match.
// The field is assigned only when the option is given, so an explicit 0 stays distinct from an
// absent option.
template <typename T>
CLI::Option* AddNumber(CLI::App& app, const std::string& name, std::optional<T>& target, const std::string& help,
                       std::uint64_t max) {
  return app.add_option_function<std::string>(
      name,
      [&target, name, max](const std::string& v) {
        const auto n = ParseNumber(v, max);
        if (!n) throw CLI::ValidationError(name, "not a number in range: " + v);
        target = static_cast<T>(*n);
      },
      help);
}

} // namespace

ParseResult ParseSimOptions(int argc, char** argv) {
  SimOptions o;
  CLI::App app{"Simulated ZOL logger with its communication unit on a pseudo-terminal"};
  app.name("zol-sim");

  // The first entry of the unit table is the default, so the order of that table matters and it
  // must not be empty.
  std::string unit = UnitTypes().front().name;
  std::string mode = "logger";
  std::vector<std::string> unitNames;
  std::string unitHelp = "Unit behind transparent mode: ";
  for (const UnitType& type : UnitTypes()) {
    // unitNames holds the names already written, so the separator is picked before the next one is
    // added. With three types, the second finds 1 + 1 != 3 and gets ", ", the third finds 2 + 1 ==
    // 3 and gets " or ", which reads "a, b or c".
    if (!unitNames.empty()) unitHelp += unitNames.size() + 1 == UnitTypes().size() ? " or " : ", ";
    unitNames.emplace_back(type.name);
    unitHelp += type.name;
  }
  app.add_option("--unit", unit, unitHelp)->check(CLI::IsMember(unitNames));
  app.add_option("--mode", mode, "logger, or bootloader (the unit alone on the line)")
      ->check(CLI::IsMember({"logger", "bootloader"}));
  // The '!' makes --no-pace a negated name of the same flag, so it stores false in o.pace.
  app.add_flag("--pace,!--no-pace", o.pace, "Deliver bytes at the line's baud rate (default on)");
  app.add_option("--link", o.link,
                 "Also create this symlink to the port (removed at exit); replaces only a link to a\n"
                 "pseudo-terminal left by an earlier run, anything else at the path is refused");
  app.add_option("--control", o.control,
                 "Create this FIFO and take commands from it, one per line: \"unplug\" hangs up the line\n"
                 "and removes the link; \"plug [OPTIONS]\" plugs a logger in again on a new pseudo-terminal,\n"
                 "with the identity and fault OPTIONS given (none: those of the start). Replaces only a FIFO\n"
                 "of the user's left by an earlier run, anything else at the path is refused");
  app.add_option("--log", o.logFile, "Log to this file instead of standard error");
  app.add_option("--trace", o.traceFile, "Write one line per frame seen on the line");
  app.add_option("--report", o.reportFile, "Write the unit's state as JSON here");
  AddNumber(app, "--exit-after-ms", o.exitAfterMs, "Stop after this many milliseconds", UINT32_MAX);
  app.add_option("--replay", o.replayFile,
                 "Play the device side of this line trace (zol-ke-update-cli --trace) instead of simulating:\n"
                 "answer with the recorded bytes once the host wrote the recorded ones, after the recorded\n"
                 "time; stop with the place where the host wrote something else (exit status 1). Reads only a\n"
                 "regular file of at most 1 GiB with recorded times of at most one hour (else exit status 2)");
  app.add_flag("--fast", o.fast, "--replay: answer at once, without the recorded times");

  AddNumber(app, "--logger-class", o.loggerClass, "Logger class", 0xFFFF);
  AddNumber(app, "--logger-version", o.loggerVersion, "Logger version word", 0xFFFF);
  AddNumber(app, "--update-class", o.updateClass, "Unit update class (block 2)", 0xFFFF);
  AddNumber(app, "--platform", o.platform, "Unit platform (block 2)", 0xFFFF);
  AddNumber(app, "--print", o.print, "Unit print (block 2)", 0xFFFF);
  AddNumber(app, "--fw-class", o.fwClass, "Firmware class (block 0)", 0xFFFF);
  AddNumber(app, "--fw-version", o.fwVersion, "Firmware version word before the update (block 0)", 0xFFFF);
  AddNumber(app, "--fw-print", o.fwPrint, "Firmware print (block 0)", 0xFFFF);
  AddNumber(app, "--fw-platform", o.fwPlatform, "Firmware platform (block 1)", 0xFFFF);
  app.add_flag("--keep-version", o.keepVersion, "Keep reporting the old version after an update");

  app.add_flag("--silent", o.silent, "Never answer");
  AddNumber(app, "--corrupt-crc", o.corruptCrc, "The first N logger answers carry a wrong CRC", UINT32_MAX);
  app.add_flag("--exception-flag", o.exceptionFlag, "Logger answers carry the exception flag");

  AddNumber(app, "--por-delay-ms", o.wlan.porDelayMs, "Power-on frame delay after the host is seen at 57600",
            UINT32_MAX);
  app.add_flag("--por-bad-crc", o.wlan.porBadCrc, "Power-on frame with a wrong CRC");
  app.add_flag("--por-not-por", o.wlan.porNotPor, "A long frame instead of the power-on frame");
  app.add_flag("--por-flags0", o.wlan.porFlags0, "Power-on frame with bit 0 of the flags clear");
  app.add_option_function<std::string>(
      "--status-on-block",
      [&o](const std::string& v) {
        // Splits at the first colon: "3:0x10" sets block 3 and status 16, while "3:4:5" fails
        // because "4:5" is no number. Without a colon both halves stay empty and the same error
        // covers it. Block 0 is refused since blocks count from 1, and neither field is written
        // until both halves have passed.
        const auto colon = v.find(':');
        const auto n = colon == std::string::npos ? std::nullopt : ParseNumber(v.substr(0, colon), UINT32_MAX);
        const auto s = colon == std::string::npos ? std::nullopt : ParseNumber(v.substr(colon + 1), 0xFF);
        if (!n || !s || *n == 0) throw CLI::ValidationError("--status-on-block", "expected N:S, got " + v);
        o.wlan.statusOnBlock = static_cast<std::uint32_t>(*n);
        o.wlan.statusForBlock = static_cast<std::uint8_t>(*s);
      },
      "Answer data block N (1-based) with status S");
  AddNumber(app, "--drop-after", o.dropAfter, "The line goes dead after N host bytes in transparent mode", UINT64_MAX);

  app.add_option("--public-key", o.ble.publicKeyFile, "Init packet signing key (65-byte uncompressed P-256 point)");
  app.add_option("--package", o.ble.packageFile, "DFU package used by the preload options");
  app.add_flag("--ble-wrong-ping-id", o.ble.wrongPingId, "Answer Ping with another id");
  app.add_flag("--ble-ping-result2", o.ble.pingResult2, "Answer Ping with result 2");
  app.add_flag("--ble-no-checksum", o.ble.noChecksum, "Never answer the checksum request");
  app.add_flag("--ble-bad-escape", o.ble.badEscape, "Put an invalid escape into the first response");
  AddNumber(app, "--ble-ext-error-init", o.ble.extErrorInit, "Extended error code on executing the init packet", 0xFF);
  AddNumber(app, "--ble-ext-error-data", o.ble.extErrorData, "Extended error code on executing the first data object",
            0xFF);
  app.add_flag("--ble-preload-init", o.ble.preloadInit, "Hold the whole init packet, not executed");
  AddNumber(app, "--ble-preload-data", o.ble.preloadData, "Hold the first N image bytes", UINT32_MAX);
  AddNumber(app, "--ble-preload-data-bad", o.ble.preloadDataBad, "Hold N image bytes, the object they end in damaged",
            UINT32_MAX);
  AddNumber(app, "--ble-mtu", o.ble.mtu, "MTU reported to the host", UINT32_MAX);
  AddNumber(app, "--ble-max-data", o.ble.maxData, "Maximum data object size", UINT32_MAX);
  AddNumber(app, "--ble-max-command", o.ble.maxCommand, "Maximum command object size", UINT32_MAX);

  try {
    // This fills o through the references bound above, so o must stay in place until it returns;
    // it is copied into the result only afterwards.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help by an exception derived from ParseError. exit prints the help or
    // the error and returns the status, so missing options together with status 0 mean that help
    // was asked for, not that something failed.
    return ParseResult{std::nullopt, app.exit(e)};
  }
  // The lookup result is used without a test because unit can only be a name from UnitTypes():
  // either the default taken from that table or a value that passed the IsMember check. A new
  // default must keep to this.
  o.unit = TypeNamed(unit)->kind;
  // Two names are possible here, so whatever is not "bootloader" is "logger". A third mode added
  // to the check above would silently become Logger unless it is mapped here too.
  o.mode = mode == "bootloader" ? SimMode::Bootloader : SimMode::Logger;
  return ParseResult{o, 0};
}

} // namespace zolsim
