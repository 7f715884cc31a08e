/*
 * Gathers the serial ports with what is known of the adapter behind each, and prints the result as
 * text or JSON. CollectPorts fills the entries, from the device list on Windows and from reads
 * below sysfsRoot elsewhere; the two writers only read them. An absent optional means not known:
 * the text leaves it out, the JSON shows null.
 */
#include "cli/ListPorts.h"

#include <nlohmann/json.hpp>

#include "cli/TextEscape.h"
#include "comm/PortDevices.h"
#include "runs/RecordTexts.h"

namespace zol::cli {

std::vector<PortEntry> CollectPorts([[maybe_unused]] const std::filesystem::path& sysfsRoot) {
  std::vector<std::string> names;
  std::vector<PortEntry> ports;
#ifdef _WIN32
  GetSerialPorts(names);
  const auto devices = ListPortDevices();
  for (auto& name : names) {
    // Looked up before the name is moved into its entry; a port with no matching device is still
    // listed, with nothing known of it.
    const PortDevice* device = FindPortDevice(devices, name);
    if (device != nullptr) ports.push_back({std::move(name), device->usb, device->latencyTimerMs});
    else ports.push_back({std::move(name), std::nullopt, std::nullopt});
  }
#else
  GetSerialPorts(names, sysfsRoot);
  for (auto& name : names) {
    // Both reads need the name, so they come before it is moved from.
    auto usb = ReadUsbIdentity(sysfsRoot, name);
    const auto latency = ReadLatencyTimer(sysfsRoot, name);
    ports.push_back({std::move(name), std::move(usb), latency});
  }
#endif
  return ports;
}

// Device texts come from the adapter's own descriptors: keep them from steering the terminal.
void WritePortLines(const std::vector<PortEntry>& ports, std::ostream& out) {
  for (const auto& entry : ports) {
    out << EscapeControls(entry.port);
    if (entry.usb) {
      const UsbIdentity& id = *entry.usb;
      out << "  " << EscapeControls(id.vendorId) << ':' << EscapeControls(id.productId);
      // Empty texts are skipped here, while the JSON keeps them as empty strings.
      if (!id.manufacturer.empty()) out << "  " << EscapeControls(id.manufacturer);
      if (!id.product.empty()) out << "  " << EscapeControls(id.product);
      if (!id.serial.empty()) out << "  serial " << EscapeControls(id.serial);
    }
    if (entry.latencyTimerMs) out << "  latency timer " << *entry.latencyTimerMs << " ms";
    out << '\n';
  }
}

// EscapeControls is not needed here: the JSON dump writes control characters as escapes itself.
void WritePortsJson(const std::vector<PortEntry>& ports, std::ostream& out) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& entry : ports) {
    nlohmann::json item{{"port", entry.port}, {"usb", nullptr}};
    if (entry.usb) {
      const UsbIdentity& id = *entry.usb;
      item["usb"] = {{"vendor_id", id.vendorId},
                     {"product_id", id.productId},
                     {"manufacturer", id.manufacturer},
                     {"product", id.product},
                     {"serial", id.serial}};
    }
    // Presence is tested, not the value: a timer of 0 is written as 0, not null.
    item["latency_timer_ms"] = entry.latencyTimerMs ? nlohmann::json(*entry.latencyTimerMs) : nlohmann::json(nullptr);
    list.push_back(std::move(item));
  }
  // Texts that are not UTF-8 keep every byte in an escape, as in the history.
  out << runs::RecordTexts(list).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

} // namespace zol::cli
