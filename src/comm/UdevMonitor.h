#pragma once
// Arrivals and removals of serial port devices as udev announces them ("add" and "remove" events of
// the "tty" subsystem). Needs libudev and a running udev daemon; without them Open() fails and the
// caller falls back to listing the ports now and then. The window watches Fd() with its event loop,
// the headless station with poll().
#include <memory>

namespace zol {

class UdevMonitor {
public:
  UdevMonitor();
  ~UdevMonitor();
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  // Sets up the monitor; false when udev events cannot be had (no libudev in this build, no
  // daemon, no netlink access).
  bool Open();
  // The descriptor that becomes readable when an event is waiting; -1 before a successful Open().
  int Fd() const;
  // Reads one waiting event; true for a device that arrived or was removed.
  bool ReadArrivalOrRemoval();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace zol
