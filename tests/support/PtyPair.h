#pragma once
// A pseudo-terminal pair for tests: the code under test opens the slave side by its path like a
// serial port, the test plays the device on the master side. The master is put into raw mode (which
// on Linux sets the line discipline of the slave), so bytes pass through unchanged and nothing is
// echoed.
//
// By default the pair also holds one slave descriptor of its own. Without it the master sees a
// hang-up (poll gives POLLHUP, read gives EIO) whenever the code under test has closed its port,
// for example while it reopens the port at another baud rate. The held descriptor takes no lock, so
// an exclusive open of the slave by the code under test still succeeds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace zol::test {

class PtyPair {
public:
  explicit PtyPair(bool holdSlave = true);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Path of the slave device (e.g. /dev/pts/3): what the code under test opens as its port.
  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  // Waits until n bytes have arrived on the master or the time-out has passed; returns what arrived
  // (fewer than n bytes on time-out).
  std::vector<std::uint8_t> ReadExact(std::size_t n, std::chrono::milliseconds timeout);
  // Waits up to the time-out for the first byte, then returns everything that is available at
  // that moment (empty on time-out).
  std::vector<std::uint8_t> ReadSome(std::chrono::milliseconds timeout);
  // Waits until the line has been quiet for `quiet` and returns everything read until then, giving
  // up after `timeout` in total.
  std::vector<std::uint8_t> ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

  // Writes all bytes (waiting for room if need be); false on error or when 5 s pass.
  bool Write(std::span<const std::uint8_t> data);
  bool Write(std::initializer_list<std::uint8_t> data) {
    return Write(std::span<const std::uint8_t>(data.begin(), data.size()));
  }
  // Drops whatever is waiting in both directions.
  void Flush();

private:
  // Waits for readable data until the deadline; true when data can be read now.
  bool WaitReadable(std::chrono::steady_clock::time_point deadline);

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

} // namespace zol::test
