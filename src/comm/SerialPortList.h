#pragma once
// The serial ports offered in the port field: only the virtual COM ports of the one USB serial
// driver family a logger is attached through, by the names under which they are opened.
//
// Windows: the values of HKLM "hardware\devicemap\serialcomm" whose kernel device name starts with
// "\device\vcp" (letter case ignored), as their port names (COM5), in the order of the map.
// Linux: the ttys whose device is bound to the "ftdi_sio" driver, as "/dev/<name>", in natural
// order (ttyUSB2 before ttyUSB10).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zol {

// One value of the serial-port map: the kernel device name and the port name.
struct SerialMapValue {
  std::string name;
  std::string data;
};

// Keeps the port names of the values whose name, in lower case, starts with "\device\vcp", in the
// order of the map (duplicates kept).
std::vector<std::string> FilterVcpPorts(const std::vector<SerialMapValue>& values);

// Orders texts with their runs of digits compared as numbers.
bool NaturalLess(const std::string& a, const std::string& b);

// The ttys under <sysfsRoot>/class/tty whose device/driver link resolves to a driver directory
// named "ftdi_sio", as "/dev/<name>", in natural order. An unreadable tree gives an empty list.
std::vector<std::string> ListDriverTtys(const std::filesystem::path& sysfsRoot, const std::string& driver = "ftdi_sio");

// The identity of the USB device a tty belongs to, as its sysfs attributes give it. Texts the
// device does not report are empty.
struct UsbIdentity {
  std::string vendorId;  // four hex digits, e.g. "0403"
  std::string productId; // four hex digits, e.g. "6001"
  std::string manufacturer;
  std::string product;
  std::string serial;
};

// The USB identity of the tty `port` ("ttyUSB0" or "/dev/ttyUSB0"): walks up from
// <sysfsRoot>/class/tty/<name>/device to the first directory that holds idVendor. Nothing when the
// tty has no device, the device is not on USB, or the walk would leave the sysfs tree.
std::optional<UsbIdentity> ReadUsbIdentity(const std::filesystem::path& sysfsRoot, const std::string& port);

// True when the tty `port` ("ttyUSB0" or "/dev/ttyUSB0") under <sysfsRoot>/class/tty is bound to
// the driver named `driver`.
bool IsDriverTty(const std::filesystem::path& sysfsRoot, const std::string& port, const std::string& driver);

// The adapter's latency timer in milliseconds, as the driver of the tty `port` shows it (the
// latency_timer attribute of its device, which ftdi_sio has); nothing where there is none.
std::optional<int> ReadLatencyTimer(const std::filesystem::path& sysfsRoot, const std::string& port);

#ifdef _WIN32
// True for a device-change broadcast (wParam, lParam of WM_DEVICECHANGE) about a serial port that
// arrived (DBT_DEVICEARRIVAL) or was removed (DBT_DEVICEREMOVECOMPLETE).
bool IsPortDeviceChange(std::uintptr_t wParam, std::intptr_t lParam);
// Replaces the list with the ports of the serial-port map (empty when the key cannot be opened).
void GetSerialPorts(std::vector<std::string>& list);
#else
// Replaces the list with the ports found under sysfsRoot.
void GetSerialPorts(std::vector<std::string>& list, const std::filesystem::path& sysfsRoot = "/sys");
#endif

} // namespace zol
