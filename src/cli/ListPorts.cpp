#include "cli/ListPorts.h"

#include <nlohmann/json.hpp>

#include "comm/PortDevices.h"

namespace zol::cli {

namespace {

// Device texts come from the adapter's own descriptors: keep them from steering the terminal.
std::string Printable(const std::string& text) {
  static constexpr char cHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      out += cHex[u >> 4];
      out += cHex[u & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace

std::vector<PortEntry> CollectPorts([[maybe_unused]] const std::filesystem::path& sysfsRoot) {
  std::vector<std::string> names;
  std::vector<PortEntry> ports;
#ifdef _WIN32
  GetSerialPorts(names);
  const auto devices = ListPortDevices();
  for (auto& name : names) {
    const PortDevice* device = FindPortDevice(devices, name);
    if (device != nullptr) ports.push_back({std::move(name), device->usb, device->latencyTimerMs});
    else ports.push_back({std::move(name), std::nullopt, std::nullopt});
  }
#else
  GetSerialPorts(names, sysfsRoot);
  for (auto& name : names) {
    auto usb = ReadUsbIdentity(sysfsRoot, name);
    const auto latency = ReadLatencyTimer(sysfsRoot, name);
    ports.push_back({std::move(name), std::move(usb), latency});
  }
#endif
  return ports;
}

void WritePortLines(const std::vector<PortEntry>& ports, std::ostream& out) {
  for (const auto& entry : ports) {
    out << Printable(entry.port);
    if (entry.usb) {
      const UsbIdentity& id = *entry.usb;
      out << "  " << Printable(id.vendorId) << ':' << Printable(id.productId);
      if (!id.manufacturer.empty()) out << "  " << Printable(id.manufacturer);
      if (!id.product.empty()) out << "  " << Printable(id.product);
      if (!id.serial.empty()) out << "  serial " << Printable(id.serial);
    }
    if (entry.latencyTimerMs) out << "  latency timer " << *entry.latencyTimerMs << " ms";
    out << '\n';
  }
}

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
    item["latency_timer_ms"] = entry.latencyTimerMs ? nlohmann::json(*entry.latencyTimerMs) : nlohmann::json(nullptr);
    list.push_back(std::move(item));
  }
  // Texts that are not UTF-8 are written with replacement characters rather than failing.
  out << list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

} // namespace zol::cli
