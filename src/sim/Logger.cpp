#include "sim/Logger.h"

#include "sim/Checksums.h"

#include <algorithm>

namespace zolsim {
namespace {

// A pause this long inside a frame means the host gave up on it; a new frame starts.
constexpr auto cInterFrameGap = std::chrono::milliseconds(50);
constexpr std::uint8_t cExceptionFlag = 0x20;
constexpr std::uint8_t cUnitSelector = 0x30;

} // namespace

Logger::Logger(LoggerConfig config, BlockSource blocks) : config_(config), blocks_(std::move(blocks)) {}

std::size_t Logger::Feed(std::span<const std::uint8_t> bytes, Clock::time_point now, std::vector<LoggerExchange>& out) {
  if (!pending_.empty() && now - lastByte_ > cInterFrameGap) pending_.clear();
  if (!bytes.empty()) lastByte_ = now;
  std::size_t used = 0;
  while (used < bytes.size()) {
    const std::size_t take = std::min(bytes.size() - used, 8 - pending_.size());
    pending_.insert(pending_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(used),
                    bytes.begin() + static_cast<std::ptrdiff_t>(used + take));
    used += take;
    if (pending_.size() < 8) break;
    LoggerFrame frame{};
    std::copy(pending_.begin(), pending_.end(), frame.begin());
    pending_.clear();
    LoggerExchange ex = Handle(frame);
    const bool enter = ex.enterTransparent;
    out.push_back(ex);
    if (enter) break;
  }
  return used;
}

LoggerExchange Logger::Handle(const LoggerFrame& request) {
  LoggerExchange ex;
  ex.request = request;
  if (config_.silent) return ex;
  if (std::all_of(request.begin(), request.end(), [](std::uint8_t b) { return b == 0; })) return ex; // null frame
  if (Crc8Maxim(std::span(request).first(7)) != request[7]) {
    ex.badCrc = true;
    return ex;
  }
  const std::uint8_t cmd = static_cast<std::uint8_t>(request[0] & 0x7F);
  const bool refuse = config_.exceptionFlag;
  std::array<std::uint8_t, 6> data{};
  if ((request[0] & 0x80) == 0) {
    ex.answer = MakeAnswer(cmd, data, true);
    return ex;
  }
  switch (cmd) {
  case 1:
    data[1] = static_cast<std::uint8_t>(config_.loggerClass >> 8);
    data[2] = static_cast<std::uint8_t>(config_.loggerClass);
    data[3] = static_cast<std::uint8_t>(config_.loggerVersion >> 8);
    data[4] = static_cast<std::uint8_t>(config_.loggerVersion);
    ex.answer = MakeAnswer(cmd, data, refuse);
    return ex;
  case 3: {
    const std::uint8_t block = request[2];
    if (request[1] != cUnitSelector || block > 2) {
      ex.answer = MakeAnswer(cmd, data, true);
      return ex;
    }
    const auto words = blocks_(block);
    for (std::size_t i = 0; i < 3; ++i) {
      data[2 * i] = static_cast<std::uint8_t>(words[i]);
      data[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    ex.answer = MakeAnswer(cmd, data, refuse);
    return ex;
  }
  case 2:
    if (request[1] != cUnitSelector) {
      ex.answer = MakeAnswer(cmd, data, true);
      return ex;
    }
    ex.answer = MakeAnswer(cmd, data, refuse);
    ex.enterTransparent = !refuse;
    return ex;
  default:
    ex.answer = MakeAnswer(cmd, data, true);
    return ex;
  }
}

LoggerFrame Logger::MakeAnswer(std::uint8_t cmd, std::array<std::uint8_t, 6> data, bool refuse) {
  LoggerFrame a{};
  a[0] = static_cast<std::uint8_t>(cmd | (refuse ? cExceptionFlag : 0));
  std::copy(data.begin(), data.end(), a.begin() + 1);
  a[7] = Crc8Maxim(std::span(a).first(7));
  if (answersSent_ < config_.corruptCrcCount) a[7] = static_cast<std::uint8_t>(a[7] ^ 0xFF);
  ++answersSent_;
  return a;
}

} // namespace zolsim
