/*
 * Finds the USB device behind a port and renders it as short text or as JSON for a record. A
 * failed lookup gives an empty optional, which UsbText and UsbJson both accept, so a caller can
 * pass the result straight on.
 */
#include "runs/PortIdentity.h"

#include <filesystem>

#include "comm/PortDevices.h"

namespace zol::runs {

std::optional<UsbIdentity> UsbIdentityOf(const std::string& port) {
#ifdef _WIN32
  const auto devices = ListPortDevices();
  const PortDevice* device = FindPortDevice(devices, port);
  return device != nullptr ? device->usb : std::nullopt;
#else
  std::error_code ec;
  // With ec given, a path that no longer exists sets the error and does not throw.
  const std::filesystem::path node = std::filesystem::canonical(port, ec);
  if (ec) return std::nullopt;
  return ReadUsbIdentity("/sys", node.string());
#endif
}

std::string UsbText(const std::optional<UsbIdentity>& usb) {
  if (!usb) return {};
  std::string text = usb->vendorId + ":" + usb->productId;
  if (!usb->serial.empty()) text += " " + usb->serial;
  return text;
}

nlohmann::json UsbJson(const std::optional<UsbIdentity>& usb) {
  if (!usb) return nullptr;
  // Writes an empty text as null, so a reader of the history needs only one test for "not known".
  const auto textOrNull = [](const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); };
  return {{"vendor_id", textOrNull(usb->vendorId)},
          {"product_id", textOrNull(usb->productId)},
          {"serial", textOrNull(usb->serial)},
          {"manufacturer", textOrNull(usb->manufacturer)},
          {"product", textOrNull(usb->product)}};
}

} // namespace zol::runs
