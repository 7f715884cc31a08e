#pragma once
// A logger with a WLAN unit behind it, played on the master side of a pseudo-terminal: answers the
// 8-byte logger commands 1, 3 and 2 from a script, and after command 2 acts as the unit on the KE
// link (power-on frame once the host has reopened the line at 57600 baud, then a status answer to
// every long frame) until the end command, after which it is a logger again.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "support/PtyPair.h"

namespace zol::test {

struct UnitBlock {
  std::uint16_t a = 0, b = 0, c = 0; // the three words of a unit information block
};

struct LoggerScript {
  std::uint16_t loggerClass = 26135;
  std::uint16_t loggerVersion = 0x0200;
  UnitBlock block2{26153, 18, 31};                // update class, platform, print
  UnitBlock block0{26153, 0x0103, 31};            // firmware class, version, print
  UnitBlock block1{18, 0, 0};                     // firmware platform
  UnitBlock block0AfterUpdate{26153, 0x0104, 31}; // block 0 once the end command was answered
  std::vector<std::uint8_t> powerOnFrame;         // empty: a 16-byte frame with the text "WLAN"
  std::map<int, std::uint8_t> dataBlockStatus;    // 1-based data block number -> status (default 10)
};

class ScriptedLogger {
public:
  ScriptedLogger(PtyPair& pty, LoggerScript script);
  ~ScriptedLogger();
  ScriptedLogger(const ScriptedLogger&) = delete;
  ScriptedLogger& operator=(const ScriptedLogger&) = delete;

  // Byte 0 of every logger command frame received, in order (0x00 for a null frame).
  std::vector<std::uint8_t> Commands() const;
  // Every KE frame received from the host, in order.
  std::vector<std::vector<std::uint8_t>> KeFrames() const;

  static std::vector<std::uint8_t> DefaultPowerOnFrame();

private:
  void Run();
  void ServeUnit();
  bool ReadN(std::size_t n, std::vector<std::uint8_t>& out);
  void Answer(std::vector<std::uint8_t> answer7);

  PtyPair& pty_;
  LoggerScript script_;
  std::atomic<bool> stop_{false};
  bool programmed_ = false;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> commands_;
  std::vector<std::vector<std::uint8_t>> keFrames_;
  std::thread thread_;
};

} // namespace zol::test
