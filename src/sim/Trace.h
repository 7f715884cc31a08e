#pragma once
// The frame trace for tests: one line per complete frame, "H> " for host to simulator and "S> " for
// simulator to host, then the bytes in upper-case hex separated by blanks. Flushed line by line.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zolsim {

class TraceWriter {
public:
  TraceWriter() = default;                       // disabled
  explicit TraceWriter(const std::string& path); // throws std::runtime_error if it cannot be opened
  void Host(std::span<const std::uint8_t> frame) { Line("H> ", frame); }
  void Sim(std::span<const std::uint8_t> frame) { Line("S> ", frame); }
  bool Enabled() const { return file_ != nullptr; }

private:
  void Line(const char* prefix, std::span<const std::uint8_t> frame);
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Close> file_;
};

std::string HexBytes(std::span<const std::uint8_t> bytes); // "81 00 AA"

// Splits a SLIP byte stream (END 0xC0, ESC 0xDB, ESC_END 0xDC, ESC_ESC 0xDD) into decoded frames.
// Used only to trace what passes between the host and the BLE boot loader.
class SlipSplitter {
public:
  void Feed(std::span<const std::uint8_t> bytes, std::vector<std::vector<std::uint8_t>>& frames);
  void Reset() {
    frame_.clear();
    escape_ = false;
  }

private:
  std::vector<std::uint8_t> frame_;
  bool escape_ = false;
};

} // namespace zolsim
