#pragma once
// A sysfs-like tree for port-list tests, laid out the way the kernel does it for a USB serial
// adapter: class/tty/<name> links to devices/.../<usb device>/<interface>/<port>/tty/<name>, whose
// device link leads back to the port; the port's driver link points into
// bus/usb-serial/drivers/<driver>, and the USB device directory holds idVendor, idProduct,
// manufacturer, product and serial.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zol::test {

namespace fs = std::filesystem;

// The attributes of the USB device above a tty; an empty text leaves the file out.
struct FixtureUsbDevice {
  std::string idVendor = "0403";
  std::string idProduct = "6001";
  std::string manufacturer = "FTDI";
  std::string product = "FT232R USB UART";
  std::string serial = "A50285BI";
};

class FixtureSysfs {
public:
  FixtureSysfs() {
    std::string pattern = (fs::temp_directory_path() / "zol-sysfs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary folder";
    root_ = pattern;
    fs::create_directories(root_ / "class" / "tty");
  }
  ~FixtureSysfs() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  FixtureSysfs(const FixtureSysfs&) = delete;
  FixtureSysfs& operator=(const FixtureSysfs&) = delete;

  // A tty of a USB serial adapter bound to `driver`, with the default USB identity.
  void AddTty(const std::string& name, const std::string& driver) { AddTty(name, driver, FixtureUsbDevice{}); }

  // A tty of a USB serial adapter bound to `driver`; without `usb` its device is on no USB bus.
  void AddTty(const std::string& name, const std::string& driver, const std::optional<FixtureUsbDevice>& usb) {
    const std::string busPort = "1-" + std::to_string(++devices_);
    const fs::path usbDev = root_ / "devices" / "pci0000:00" / "usb1" / busPort;
    const fs::path port = usbDev / (busPort + ":1.0") / name;
    fs::create_directories(port / "tty" / name);
    if (usb) {
      Write(usbDev / "idVendor", usb->idVendor);
      Write(usbDev / "idProduct", usb->idProduct);
      Write(usbDev / "manufacturer", usb->manufacturer);
      Write(usbDev / "product", usb->product);
      Write(usbDev / "serial", usb->serial);
    }
    fs::create_directories(root_ / "bus" / "usb-serial" / "drivers" / driver);
    fs::create_directory_symlink(fs::relative(root_ / "bus" / "usb-serial" / "drivers" / driver, port),
                                 port / "driver");
    fs::create_directory_symlink(fs::relative(port / "tty" / name, root_ / "class" / "tty"),
                                 root_ / "class" / "tty" / name);
    fs::create_directory_symlink(fs::path("../.."), port / "tty" / name / "device");
  }

  // An attribute file of a tty's device (the usb-serial port), such as ftdi_sio's latency_timer.
  void SetPortAttribute(const std::string& tty, const std::string& name, const std::string& text) {
    Write(fs::canonical(root_ / "class" / "tty" / tty / "device") / name, text);
  }

  // A tty without a device (virtual console, pseudo-terminal).
  void AddVirtualTty(const std::string& name) {
    fs::create_directories(root_ / "devices" / "virtual" / "tty" / name);
    fs::create_directory_symlink(fs::path("../../devices/virtual/tty") / name, root_ / "class" / "tty" / name);
  }

  const fs::path& Root() const { return root_; }

private:
  static void Write(const fs::path& file, const std::string& text) {
    if (!text.empty()) std::ofstream(file) << text << '\n';
  }

  fs::path root_;
  int devices_ = 0;
};

} // namespace zol::test
