#pragma once
// The USB identity of the adapter behind a port, as runs on a bench show it and record it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "comm/SerialPortList.h"

namespace zol::runs {

// The USB device behind a port path (POSIX: a link is followed to its device node first; Windows:
// the device of the COM port). None for a port that is not on USB or is gone.
std::optional<UsbIdentity> UsbIdentityOf(const std::string& port);

// "0403:6015 FT4Z1A2B" (the serial only where the device has one); "" for none.
std::string UsbText(const std::optional<UsbIdentity>& usb);

// The history's "usb" object: vendor_id, product_id, serial, manufacturer, product (null where
// empty); null for none.
nlohmann::json UsbJson(const std::optional<UsbIdentity>& usb);

} // namespace zol::runs
