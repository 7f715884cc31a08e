#pragma once
// A sysfs-like tree for port-list tests: class/tty/<name> links to a device whose driver link
// points into bus/usb-serial/drivers/<driver>, the way the kernel lays it out.
#include <QTemporaryDir>
#include <filesystem>
#include <string>

namespace zol::test {

namespace fs = std::filesystem;

class FixtureSysfs {
public:
  FixtureSysfs() : root_(dir_.path().toStdString()) { fs::create_directories(root_ / "class" / "tty"); }

  void AddTty(const std::string& name, const std::string& driver) {
    const fs::path dev = root_ / "devices" / "usb1" / name;
    fs::create_directories(dev / "tty" / name);
    fs::create_directories(root_ / "bus" / "usb-serial" / "drivers" / driver);
    fs::create_directory_symlink(fs::path("../../../bus/usb-serial/drivers") / driver, dev / "driver");
    fs::create_directory_symlink(fs::path("../../devices/usb1") / name / "tty" / name, root_ / "class" / "tty" / name);
    fs::create_directory_symlink(fs::path("../.."), dev / "tty" / name / "device");
  }
  // A tty without a device (virtual console, pseudo-terminal).
  void AddVirtualTty(const std::string& name) {
    fs::create_directories(root_ / "devices" / "virtual" / "tty" / name);
    fs::create_directory_symlink(fs::path("../../devices/virtual/tty") / name, root_ / "class" / "tty" / name);
  }

  const fs::path& Root() const { return root_; }

private:
  QTemporaryDir dir_;
  fs::path root_;
};

} // namespace zol::test
