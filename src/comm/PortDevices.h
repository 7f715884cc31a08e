#pragma once
// The devices behind the COM ports: for each port of the system's ports class its name, the device
// instance id of the port (another logger's adapter on the same COM name has another one), the USB
// identity of its adapter and the adapter's latency timer. Windows reads them from the
// configuration manager; the name matching is plain text work, tested everywhere.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/SerialPortList.h"

namespace zol {

struct PortDevice {
  std::string port;                  // "COM5"
  std::string instanceId;            // "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"
  std::optional<UsbIdentity> usb;    // nothing for a port that is not on USB
  std::optional<int> latencyTimerMs; // the adapter driver's LatencyTimer, where it has one
};

// The port name without a device-path prefix: "\\.\COM12" and "\\?\COM12" give "COM12".
std::string_view BarePortName(std::string_view name);

// True when both name the same port: "COM5", "com5" and "\\.\COM5" are one port.
bool SamePortName(std::string_view a, std::string_view b);

// The device of `port` in `devices`, or null.
const PortDevice* FindPortDevice(const std::vector<PortDevice>& devices, std::string_view port);

#ifdef _WIN32
// The present devices of the ports class that have a port name. Empty when the configuration
// manager cannot be asked (and under Wine, whose COM ports are no such devices).
std::vector<PortDevice> ListPortDevices();
#endif

} // namespace zol
