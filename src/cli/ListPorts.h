#pragma once
// --list-ports: the serial ports the window offers, with the USB identity of each where there is
// one and the adapter's latency timer where its driver shows it, as text lines or as a JSON array.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "comm/SerialPortList.h"

namespace zol::cli {

struct PortEntry {
  std::string port;
  std::optional<UsbIdentity> usb;
  std::optional<int> latencyTimerMs;
};

// The ports of the window's port field, each with its USB identity and latency timer: read from
// sysfsRoot on Linux, from the port's device on Windows.
std::vector<PortEntry> CollectPorts(const std::filesystem::path& sysfsRoot = "/sys");

// One line per port: the port, then "vendor:product", manufacturer, product, "serial S" and
// "latency timer N ms" where known, separated by two spaces. Control characters in device texts
// are shown escaped.
void WritePortLines(const std::vector<PortEntry>& ports, std::ostream& out);

// A JSON array of {"port": ..., "usb": null or {"vendor_id", "product_id", "manufacturer",
// "product", "serial"}, "latency_timer_ms": null or the milliseconds}, on one line.
void WritePortsJson(const std::vector<PortEntry>& ports, std::ostream& out);

} // namespace zol::cli
