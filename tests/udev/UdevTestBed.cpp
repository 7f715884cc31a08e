#include "UdevTestBed.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#ifdef ZOL_HAVE_UMOCKDEV
#include <umockdev.h>
#endif

namespace zol::test {

namespace fs = std::filesystem;

namespace {

bool Preloaded() {
#ifdef ZOL_HAVE_UMOCKDEV
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string_view(preload).starts_with(ZOL_UDEV_STANDIN_PATH ":");
#else
  return false;
#endif
}

} // namespace

void EnterTestBedEnvironment(char** argv) {
#ifdef ZOL_HAVE_UMOCKDEV
  if (Preloaded() || ::access(ZOL_UMOCKDEV_PRELOAD_PATH, R_OK) != 0) return;
  // The stand-in first: umockdev's library passes the calls it does not redirect straight to the C
  // library.
  std::string preload = ZOL_UDEV_STANDIN_PATH ":" ZOL_UMOCKDEV_PRELOAD_PATH;
  if (const char* old = std::getenv("LD_PRELOAD"); old != nullptr && *old != '\0') preload += std::string(":") + old;
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  // AddressSanitizer wants to be the first library of the process; a preloaded one comes before it.
  std::string asan = "verify_asan_link_order=0";
  if (const char* old = std::getenv("ASAN_OPTIONS"); old != nullptr && *old != '\0')
    asan = std::string(old) + ":" + asan;
  ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
  ::execv("/proc/self/exe", argv);
  // Not run again: the tests see no test bed and skip.
#else
  static_cast<void>(argv);
#endif
}

std::string TestBedUnavailableReason() {
#ifdef ZOL_HAVE_UMOCKDEV
  if (::access(ZOL_UMOCKDEV_PRELOAD_PATH, R_OK) != 0)
    return "umockdev's preload library " ZOL_UMOCKDEV_PRELOAD_PATH " is missing (package umockdev)";
  if (!Preloaded()) return "the test does not run under umockdev's preload library";
  return {};
#else
  return "built without umockdev (packages umockdev, libumockdev-dev)";
#endif
}

#ifdef ZOL_HAVE_UMOCKDEV

struct UdevTestBed::Impl {
  struct Unref {
    void operator()(UMockdevTestbed* bed) const { g_object_unref(bed); }
  };
  struct Free {
    void operator()(gchar* text) const { g_free(text); }
  };
  using Text = std::unique_ptr<gchar, Free>;
  std::unique_ptr<UMockdevTestbed, Unref> bed;
  fs::path root; // the test bed's folder, where /sys and /dev of the preloaded programs lie
};

UdevTestBed::UdevTestBed(bool udevRunning) : impl_(std::make_unique<Impl>()) {
  if (!TestBedUnavailableReason().empty()) throw std::logic_error("no umockdev test bed here");
  // Sets UMOCKDEV_DIR, which the programs the test starts inherit.
  impl_->bed.reset(umockdev_testbed_new());
  const Impl::Text root(umockdev_testbed_get_root_dir(impl_->bed.get()));
  impl_->root = root.get();
  if (udevRunning) {
    fs::create_directories(impl_->root / "run" / "udev");
    std::ofstream(impl_->root / "run" / "udev" / "control");
  }
}

UdevTestBed::~UdevTestBed() = default;

void UdevTestBed::Plug(const EmulatedAdapter& a, bool announce) {
  UMockdevTestbed* bed = impl_->bed.get();
  const int n = next_++;
  const std::string bus = "1-" + std::to_string(n);
  const Impl::Text usb(umockdev_testbed_add_device(bed, "usb", ("usb1/" + bus).c_str(), nullptr, "idVendor",
                                                   a.vendorId.c_str(), "idProduct", a.productId.c_str(), "serial",
                                                   a.serial.c_str(), "manufacturer", a.manufacturer.c_str(), "product",
                                                   a.product.c_str(), nullptr, "DEVTYPE", "usb_device", nullptr));
  const Impl::Text interface(umockdev_testbed_add_device(bed, "usb", (bus + ":1.0").c_str(), usb.get(),
                                                         "bInterfaceNumber", "00", nullptr, "DEVTYPE", "usb_interface",
                                                         "DRIVER", a.driver.c_str(), nullptr));
  const Impl::Text port(umockdev_testbed_add_device(bed, "usb-serial", a.tty.c_str(), interface.get(), "port_number",
                                                    "0", "latency_timer", a.latencyTimerMs.c_str(), nullptr, "DRIVER",
                                                    a.driver.c_str(), nullptr));
  // The driver link leads into the driver's folder, which must be there for the link to resolve:
  // from <root>/sys/devices/usb1/1-n/1-n:1.0/ttyUSBx up to <root>/sys.
  fs::create_directories(impl_->root / "sys" / "bus" / "usb-serial" / "drivers" / a.driver);
  std::string up;
  for (const auto& part : fs::path(port.get()).relative_path()) {
    if (part != "sys") up += "../";
  }
  umockdev_testbed_set_attribute_link(bed, port.get(), "driver", (up + "bus/usb-serial/drivers/" + a.driver).c_str());
  const Impl::Text tty(umockdev_testbed_add_device(bed, "tty", a.tty.c_str(), port.get(), "dev",
                                                   ("188:" + std::to_string(n - 1)).c_str(), nullptr, "DEVNAME",
                                                   a.tty.c_str(), nullptr));
  umockdev_testbed_set_attribute_link(bed, tty.get(), "device", "..");
  // The node is a plain file: its path resolves as a device node's does (umockdev's own emulated
  // nodes break realpath()), but it carries no line.
  fs::create_directories(impl_->root / "dev");
  std::ofstream(impl_->root / "dev" / a.tty);
  plugged_[a.tty] = Plugged{usb.get(), tty.get()};
  if (announce) umockdev_testbed_uevent(bed, tty.get(), "add");
}

void UdevTestBed::Unplug(const std::string& tty) {
  const auto it = plugged_.find(tty);
  if (it == plugged_.end()) throw std::logic_error("no such adapter in the test bed: " + tty);
  fs::remove(impl_->root / "sys" / "class" / "tty" / tty);
  umockdev_testbed_uevent(impl_->bed.get(), it->second.ttyDevice.c_str(), "remove");
  umockdev_testbed_remove_device(impl_->bed.get(), it->second.usbDevice.c_str());
  fs::remove(impl_->root / "dev" / tty);
  plugged_.erase(it);
}

#else

struct UdevTestBed::Impl {};

UdevTestBed::UdevTestBed(bool) { throw std::logic_error("no umockdev test bed here"); }
UdevTestBed::~UdevTestBed() = default;
void UdevTestBed::Plug(const EmulatedAdapter&, bool) {}
void UdevTestBed::Unplug(const std::string&) {}

#endif

} // namespace zol::test
