#pragma once
// What a Windows device instance id tells about a USB serial adapter: vendor and product id, and
// the serial number where the id carries a real one. Pure text work, so that it is tested on every
// platform.
//
//   USB\VID_0403&PID_6001\A50285BI                the USB device; its last part is the serial number
//   USB\VID_0403&PID_6015\6&2C5A1B3&0&2           no serial number: Windows made the last part up
//                                                 from the device's place on the bus ('&' in it)
//   USB\VID_2341&PID_0043&MI_00\6&...             one interface of a composite device
//   FTDIBUS\VID_0403+PID_6001+A50285BIA\0000      the COM port that the adapter's own bus driver
//                                                 makes: the serial number with a channel letter
//                                                 (A, B, ...) after it
#include <optional>
#include <string>
#include <string_view>

namespace zol {

struct InstanceIdParts {
  std::string vendorId;    // four hex digits in lower case, as on Linux ("0403", "1a86")
  std::string productId;   // four hex digits in lower case
  std::string serial;      // empty when the id carries none
  bool adapterBus = false; // an FTDIBUS id: the USB device itself is the parent device
};

// The parts of a USB or FTDIBUS instance id (letter case of the prefix and the VID_/PID_ keys
// ignored); nothing for ids of other buses or without a well-formed vendor and product id.
std::optional<InstanceIdParts> ParseInstanceId(std::string_view id);

} // namespace zol
