#pragma once
// The host's end of the simulator's line for tests: opens the slave device like a serial port
// (raw 8N1 at a chosen baud), writes frames and reads answers with time-outs.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zolsim::test {

class HostPort {
public:
  HostPort(const std::string& path, std::uint32_t baud); // throws std::runtime_error
  ~HostPort();
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  void Write(std::span<const std::uint8_t> bytes);
  void Write(std::initializer_list<std::uint8_t> bytes) {
    Write(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
  }
  // Reads until n bytes arrived or the time-out passed.
  std::vector<std::uint8_t> Read(std::size_t n, std::chrono::milliseconds timeout);
  // Reads one KE frame (long or short) within the time-out; empty on time-out.
  std::vector<std::uint8_t> ReadKeFrame(std::chrono::milliseconds timeout);

private:
  int fd_ = -1;
};

using Bytes = std::vector<std::uint8_t>;
Bytes HexToBytes(const std::string& hex); // "81 00 AA" or "8100AA"

} // namespace zolsim::test
