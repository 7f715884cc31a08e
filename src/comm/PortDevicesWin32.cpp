// Windows: the devices of the ports class through the configuration manager (cfgmgr32). Its calls
// need no window station: setupapi would bring user32 into the command line, and a console program
// with user32 loaded is not told of log-off and shut-down.
#include <windows.h>
#include <cfgmgr32.h>

#include <utility>

#include "comm/PortDevices.h"
#include "comm/UsbInstanceId.h"
#include "platform/Utf8.h"

namespace zol {

namespace {

// The ports class ("Ports (COM & LPT)").
constexpr wchar_t cPortsClass[] = L"{4d36e978-e325-11ce-bfc1-08002be10318}";

// The device's product string as its bus reported it, and the manufacturer its driver names.
constexpr DEVPROPKEY cBusReportedDeviceDesc{
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};
constexpr DEVPROPKEY cManufacturer{{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 13};

std::string Narrow(std::wstring_view text) {
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  try {
    return platform::Utf8FromWide(text);
  } catch (const platform::TextConversionError&) {
    return {};
  }
}

class RegKey {
public:
  RegKey() = default;
  ~RegKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  HKEY* Put() { return &key_; }
  HKEY Get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

std::optional<std::string> RegText(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return Narrow(text);
}

std::optional<int> RegNumber(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || value > 255)
    return std::nullopt;
  return static_cast<int>(value);
}

std::string InstanceId(DEVINST device) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN + 1, 0) != CR_SUCCESS) return {};
  return Narrow(id);
}

std::string TextProperty(DEVINST device, const DEVPROPKEY& key) {
  DEVPROPTYPE type = 0;
  ULONG size = 0;
  if (CM_Get_DevNode_PropertyW(device, &key, &type, nullptr, &size, 0) != CR_BUFFER_SMALL || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<ULONG>(text.size() * sizeof(wchar_t));
  if (CM_Get_DevNode_PropertyW(device, &key, &type, reinterpret_cast<BYTE*>(text.data()), &size, 0) != CR_SUCCESS ||
      type != DEVPROP_TYPE_STRING)
    return {};
  text.resize(size / sizeof(wchar_t));
  return Narrow(text);
}

// The USB identity of a port device: its own instance id, and the USB device above it where the
// port is a function of the adapter's own bus driver or the serial number is only known there.
std::optional<UsbIdentity> UsbIdentityOf(DEVINST port, const std::string& portId) {
  const auto own = ParseInstanceId(portId);
  if (!own) return std::nullopt;
  UsbIdentity id;
  id.vendorId = own->vendorId;
  id.productId = own->productId;
  id.serial = own->serial;
  DEVINST usbDevice = port;
  DEVINST parent = 0;
  if ((own->adapterBus || own->serial.empty()) && CM_Get_Parent(&parent, port, 0) == CR_SUCCESS) {
    const auto above = ParseInstanceId(InstanceId(parent));
    if (above && !above->adapterBus && above->vendorId == own->vendorId && above->productId == own->productId) {
      usbDevice = parent;
      if (!above->serial.empty()) id.serial = above->serial;
    }
  }
  id.manufacturer = TextProperty(usbDevice, cManufacturer);
  id.product = TextProperty(usbDevice, cBusReportedDeviceDesc);
  return id;
}

// The instance ids of the present devices of the ports class.
std::vector<std::string> PortClassIds() {
  const ULONG flags = CM_GETIDLIST_FILTER_CLASS | CM_GETIDLIST_FILTER_PRESENT;
  // A device may arrive between asking for the size and for the list: ask again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ULONG length = 0;
    if (CM_Get_Device_ID_List_SizeW(&length, cPortsClass, flags) != CR_SUCCESS || length == 0) return {};
    std::wstring list(length, L'\0');
    const CONFIGRET result = CM_Get_Device_ID_ListW(cPortsClass, list.data(), length, flags);
    if (result == CR_BUFFER_SMALL) continue;
    if (result != CR_SUCCESS) return {};
    std::vector<std::string> ids;
    for (std::size_t at = 0; at < list.size() && list[at] != L'\0';) {
      const std::size_t end = list.find(L'\0', at);
      ids.push_back(Narrow(std::wstring_view(list).substr(at, end - at)));
      if (end == std::wstring::npos) break;
      at = end + 1;
    }
    return ids;
  }
  return {};
}

} // namespace

std::vector<PortDevice> ListPortDevices() {
  std::vector<PortDevice> devices;
  for (const auto& id : PortClassIds()) {
    if (id.empty()) continue;
    DEVINST node = 0;
    std::wstring wideId;
    try {
      wideId = platform::WideFromUtf8(id);
    } catch (const platform::TextConversionError&) {
      continue;
    }
    if (CM_Locate_DevNodeW(&node, wideId.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) continue;
    // The port's "Device Parameters": its COM name, and the latency timer of an FTDI adapter.
    RegKey parameters;
    if (CM_Open_DevNode_Key(node, KEY_QUERY_VALUE, 0, RegDisposition_OpenExisting, parameters.Put(),
                            CM_REGISTRY_HARDWARE) != CR_SUCCESS)
      continue;
    auto port = RegText(parameters.Get(), L"PortName");
    if (!port || port->empty()) continue; // a printer port, or a port without a name yet
    PortDevice device;
    device.port = std::move(*port);
    device.instanceId = id;
    device.latencyTimerMs = RegNumber(parameters.Get(), L"LatencyTimer");
    device.usb = UsbIdentityOf(node, id);
    devices.push_back(std::move(device));
  }
  return devices;
}

} // namespace zol
