/*
 * Plays a scripted device on a pseudo-terminal from a background thread that lives as long as the
 * object. Run reads 8-byte commands and answers from the script; command 2 hands the same thread
 * to ServeUnit, which speaks the KE protocol until the end command, a time-out or the stop flag
 * returns it to Run. What arrives is recorded under mutex_, so a test can call Commands and
 * KeFrames while the thread works.
 */
#include "ke/ScriptedLogger.h"

#include <termios.h>

#include <algorithm>
#include <chrono>

#include "comm/ByteUtils.h"
#include "ke/KeProbe.h"

namespace zol::test {

using namespace std::chrono_literals;

ScriptedLogger::ScriptedLogger(PtyPair& pty, LoggerScript script) : pty_(pty), script_(std::move(script)) {
  if (script_.powerOnFrame.empty()) {
    script_.powerOnFrame = DefaultPowerOnFrame();
  }
  // Started last, because Run reads script_ without the lock.
  thread_ = std::thread([this] { Run(); });
}

ScriptedLogger::~ScriptedLogger() {
  stop_ = true;
  thread_.join();
}

std::vector<std::uint8_t> ScriptedLogger::DefaultPowerOnFrame() {
  return MakeFrame(0x08, {0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x01, 0x04, 'W', 'L', 'A', 'N'});
}

std::vector<std::uint8_t> ScriptedLogger::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<std::vector<std::uint8_t>> ScriptedLogger::KeFrames() const {
  std::lock_guard lock(mutex_);
  return keFrames_;
}

bool ScriptedLogger::ReadN(std::size_t n, std::vector<std::uint8_t>& out) {
  out.clear();
  while (out.size() < n) {
    if (stop_) return false;
    // Waiting in slices of 100 ms lets the loop notice stop_ while the host is silent, so the
    // destructor's join can finish. Bytes of a short read are kept and only the remainder is asked
    // for.
    const auto got = pty_.ReadExact(n - out.size(), 100ms);
    out.insert(out.end(), got.begin(), got.end());
  }
  return true;
}

void ScriptedLogger::Answer(std::vector<std::uint8_t> answer7) {
  answer7.push_back(Crc8Maxim(answer7));
  pty_.Write(answer7);
}

void ScriptedLogger::Run() {
  std::vector<std::uint8_t> f;
  while (ReadN(8, f)) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(f[0]);
    }
    if (std::all_of(f.begin(), f.end(), [](std::uint8_t b) { return b == 0; })) {
      continue; // null frame: no answer
    }
    const auto lo = [](std::uint16_t w) { return static_cast<std::uint8_t>(w & 0xFF); };
    const auto hi = [](std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); };
    // The top bit is ignored, so 0x81 is answered like 0x01, while commands_ keeps the raw byte.
    switch (f[0] & 0x7F) {
    case 1:
      // Words go high byte first here but low byte first for command 3: 26135 (0x6617) is sent as
      // 66 17, 26153 (0x6629) as 29 66.
      Answer({0x01, 0x00, hi(script_.loggerClass), lo(script_.loggerClass), hi(script_.loggerVersion),
              lo(script_.loggerVersion), 0x00});
      break;
    case 3: {
      UnitBlock b = f[2] == 2 ? script_.block2 : f[2] == 1 ? script_.block1 : script_.block0;
      if (f[2] == 0 && programmed_) b = script_.block0AfterUpdate;
      Answer({0x03, lo(b.a), hi(b.a), lo(b.b), hi(b.b), lo(b.c), hi(b.c)});
      break;
    }
    case 2:
      Answer({0x02, 0, 0, 0, 0, 0, 0});
      ServeUnit();
      break;
    default:
      break;
    }
  }
}

void ScriptedLogger::ServeUnit() {
  // The host reopens its side at 57600 baud; the power-on frame follows once it has.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    termios tio{};
    if (::tcgetattr(pty_.MasterFd(), &tio) == 0 && ::cfgetospeed(&tio) == B57600) break;
    if (stop_ || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(100ms);
  pty_.Write(script_.powerOnFrame);

  int dataBlocks = 0;
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> rest;
  while (ReadN(2, head)) {
    const bool isLong = KeIsLongFrame(head[0]);
    if (isLong) {
      if (!ReadN(1, rest)) return;
      head.push_back(rest[0]);
    }
    if (!ReadN(KeFrameLength(head) - head.size(), rest)) return;
    head.insert(head.end(), rest.begin(), rest.end());
    {
      std::lock_guard lock(mutex_);
      // Recorded before the status goes out, so a test whose host has its answer already finds the
      // frame in KeFrames.
      keFrames_.push_back(head);
    }
    if (!isLong || head.size() < 6) continue; // the acknowledgement of the power-on frame
    std::uint8_t status = 10;
    if (head[3] == 0x0E) {
      // Counts the 0x0E frames since this command 2, repeats included: a script entry {3, 5} makes
      // the third one answer 5 and the others 10.
      ++dataBlocks;
      if (auto it = script_.dataBlockStatus.find(dataBlocks); it != script_.dataBlockStatus.end()) {
        status = it->second;
      }
    }
    pty_.Write(LongFrame({status}));
    if (head[3] == 0x0D) {
      programmed_ = true;
      return; // a logger again
    }
  }
}

} // namespace zol::test
