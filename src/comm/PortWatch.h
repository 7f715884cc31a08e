#pragma once
// Follows which serial ports are present, for a program that acts when a port appears: it looks at
// the ports when a device arrives or leaves (udev events on Linux, the configuration manager's
// device notifications on Windows, where they can be had) and in any case every rescan interval,
// and reports the set of present ports whenever it changed.
//
// A port is its path plus a token for the device behind the path: a logger unplugged and the next
// one plugged in between two looks gives the same path with another token, so it still counts as
// gone and back.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/UdevMonitor.h"

namespace zol {

struct PresentPort {
  std::string path;
  std::string token;
  bool operator==(const PresentPort&) const = default;
};

// The token of a port path. POSIX: the inode of the path itself (a link made anew has another one)
// and the device number and inode of the device node it leads to. Windows: the device instance id
// of the port's device (another adapter on the same COM name has another one). Empty when the path
// cannot be examined (Windows: a COM port that is no device of the ports class).
std::string PortToken(const std::string& path);

// The ports that match a glob pattern (*, ?, [...]), in natural order. POSIX: character device
// nodes and symbolic links that lead to one; anything else that matches (a regular file, a
// dangling link, a folder) is no port. A relative pattern is matched in the working folder, and
// every match is given as its absolute path (AbsolutePortPath): that path is what a run opens, and
// a name without a leading '/' would be looked up below /dev. Windows: the port names of the port
// list that match.
std::vector<std::string> ListPatternPorts(const std::string& pattern);

#ifndef _WIN32
// The absolute path of a pattern's match: a relative match (as glob gives it) below workingFolder,
// lexically normalised ("./", "//" and "x/.." removed) where that names the same directory entry.
// A link stays the link (its own name is the port the technician sees), never what it leads to.
std::string AbsolutePortPath(const std::string& match, const std::string& workingFolder);
#endif

class PortWatch {
public:
  using Lister = std::function<std::vector<std::string>()>;
  struct Settings {
    Lister lister; // the paths of the present ports
    std::chrono::milliseconds rescanInterval{2000};
    bool deviceEvents = false; // also look when the system announces a device arriving or leaving
  };

  explicit PortWatch(Settings settings);
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  // True when device events wake the watch (else it relies on the rescan alone).
  bool UsesDeviceEvents() const { return udev_ != nullptr || waiter_->WakesOnDeviceChanges(); }

  // Blocks until the present ports differ from those returned last (the first call returns them at
  // once), and returns them; none once Stop() was called.
  std::optional<std::vector<PresentPort>> Next();
  // Ends a Next() in progress and every later one. Any thread.
  void Stop();

  // The platform part: waits for the event descriptor (-1: none) to become readable, the interval
  // to pass, or Stop(). Windows has no descriptor: with deviceEvents it is woken by the system's
  // device notifications where they can be had.
  class IWaiter {
  public:
    enum class Wake { Event, Interval, Stopped };
    virtual ~IWaiter() = default;
    virtual Wake Wait(std::chrono::milliseconds interval) = 0;
    virtual void Stop() = 0;
    virtual bool WakesOnDeviceChanges() const { return false; }
  };
  static std::unique_ptr<IWaiter> MakeWaiter(int eventFd, bool deviceEvents);

private:
  std::vector<PresentPort> Look() const;

  Settings settings_;
  std::unique_ptr<UdevMonitor> udev_;
  std::unique_ptr<IWaiter> waiter_;
  std::optional<std::vector<PresentPort>> last_;
};

} // namespace zol
