#pragma once
// The logger's command mode: 8-byte command frames in, 8-byte answers out (CRC-8/MAXIM in byte 7).
// Commands: 1 identity (class and version, high byte first), 3 unit information block 0/1/2 (three
// 16-bit values, low byte first), 2 switch to transparent mode. Null frames (all zero) and frames
// with a wrong CRC get no answer. Pure state machine: the caller does the I/O and the tracing.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zolsim {

struct LoggerConfig {
  std::uint16_t loggerClass = 26135;
  std::uint16_t loggerVersion = 0x0200;
  bool silent = false;          // swallow everything, never answer
  unsigned corruptCrcCount = 0; // the first N answers carry a wrong CRC
  bool exceptionFlag = false;   // every answer carries 0x20 in byte 0 (and nothing is carried out)
};

using LoggerFrame = std::array<std::uint8_t, 8>;

struct LoggerExchange {
  LoggerFrame request{};
  std::optional<LoggerFrame> answer;
  bool badCrc = false;
  bool enterTransparent = false;
};

class Logger {
public:
  using Clock = std::chrono::steady_clock;
  // Unit information block 0, 1 or 2 as three 16-bit values.
  using BlockSource = std::function<std::array<std::uint16_t, 3>(std::uint8_t block)>;

  Logger(LoggerConfig config, BlockSource blocks);

  // Consumes host bytes. Stops right after a frame that switches to transparent mode, so the
  // caller can hand the rest to the unit; returns the number of bytes consumed.
  std::size_t Feed(std::span<const std::uint8_t> bytes, Clock::time_point now, std::vector<LoggerExchange>& out);
  // Forget a half-received frame (the line was reopened, or command mode was re-entered).
  void ResetFrame() { pending_.clear(); }

private:
  LoggerExchange Handle(const LoggerFrame& request);
  LoggerFrame MakeAnswer(std::uint8_t cmd, std::array<std::uint8_t, 6> data, bool refuse);

  LoggerConfig config_;
  BlockSource blocks_;
  std::vector<std::uint8_t> pending_;
  Clock::time_point lastByte_{};
  unsigned answersSent_ = 0;
};

} // namespace zolsim
