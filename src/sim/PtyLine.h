#pragma once
// The serial line as the simulated device sees it: the master side of a pseudo-terminal.
//
// The simulator keeps one slave descriptor of its own open for its whole life. That keeps the
// master readable when the host closes its side (no EIO/HUP), lets the simulator read the line
// settings the host applied (tcgetattr on the shared slave termios gives the host's baud), and
// keeps those settings across the host's close and reopen. The host's opens and closes of the
// slave device are seen through inotify (IN_OPEN / IN_CLOSE on the device node), which gives an
// exact open count without polling the line. Pending open and close events are taken before any
// host bytes are read, so bytes written right after an open always find the open already counted.
//
// Pacing: with pacing on, bytes the host writes become visible to the device only after their
// line time (10 bits per byte at the baud in force when they were written, one after another),
// and bytes the device sends are released to the host at the line rate of the current baud.
// While no host has the port open, what the device sends is lost, as on a real closed port.
#include "sim/EventLoop.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zolsim {

class PtyLine {
public:
  struct Listener {
    // Bytes from the host, after their line time; baud is the host's setting when it wrote them.
    std::function<void(std::span<const std::uint8_t> bytes, std::uint32_t baud)> onBytes;
    std::function<void()> onHostOpened;
    std::function<void()> onHostClosed;
    // The baud configured on the line changed (seen after an open, on a byte, or on a check).
    std::function<void(std::uint32_t baud)> onBaudChanged;
  };

  // Opens the pair; throws std::runtime_error with the failing call on error.
  PtyLine(EventLoop& loop, bool pace, Listener listener);
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  // Queues bytes for the host (paced or at once).
  void Send(std::span<const std::uint8_t> bytes);
  // Drops everything not yet delivered in either direction (a dead line).
  void DropPending();

  std::uint32_t CurrentBaud() const; // the host's configured baud right now
  int HostOpenCount() const { return hostOpen_; }
  // Number of host opens seen so far (never decreases).
  std::uint64_t HostOpenSerial() const { return openSerial_; }

private:
  struct InByte {
    std::uint8_t value;
    std::uint32_t baud;
    EventLoop::Clock::time_point due;
  };

  void OnMasterReadable();
  void OnMasterWritable();
  void OnInotify();
  void CheckBaud();
  void ScheduleBaudCheck();
  void ScheduleInbound();
  void DeliverInbound();
  void ScheduleOutbound();
  void ReleaseOutbound();
  void FlushToMaster();
  void UpdateMasterEvents();

  EventLoop& loop_;
  bool pace_;
  Listener listener_;
  int master_ = -1;
  int ownSlave_ = -1;
  int inotify_ = -1;
  std::string slavePath_;

  int hostOpen_ = 0;
  std::uint64_t openSerial_ = 0;
  std::uint32_t lastBaud_ = 0;
  EventLoop::Clock::time_point fastCheckUntil_{};
  EventLoop::TimerId baudTimer_ = 0;

  std::deque<InByte> in_;
  EventLoop::Clock::time_point inLineFree_{};
  EventLoop::TimerId inTimer_ = 0;

  std::deque<std::uint8_t> out_; // waiting for their line time
  EventLoop::Clock::time_point outLineFree_{};
  EventLoop::TimerId outTimer_ = 0;
  std::vector<std::uint8_t> toMaster_; // released, not yet accepted by the pty
};

} // namespace zolsim
