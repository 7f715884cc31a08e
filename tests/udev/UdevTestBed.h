#pragma once
// USB serial adapters in a umockdev test bed: emulated sysfs devices (the USB device with its
// identity, its interface, the usb-serial port bound to its driver with the latency timer, and the
// tty) and the uevents that announce them to libudev's monitor.
//
// The test program runs under umockdev's preload library (EnterTestBedEnvironment, first thing in
// main): every /sys and /dev path of the test and of the programs it starts then lies in the test
// bed. The tty's node is a plain file, no line: the line itself is the simulator's business
// (pseudo-terminals), and umockdev's emulated nodes do not behave as character devices for
// realpath() and stat().
#include <map>
#include <memory>
#include <string>

namespace zol::test {

// Runs this program again under umockdev's preload library (and the stand-in for udev's control
// socket) unless it already runs so, or umockdev is not installed. Call first in main().
void EnterTestBedEnvironment(char** argv);

// Empty when test beds can be made here; otherwise why not, for GTEST_SKIP.
std::string TestBedUnavailableReason();

// One adapter as its descriptors and driver show it.
struct EmulatedAdapter {
  std::string tty = "ttyUSB0";
  std::string vendorId = "0403";
  std::string productId = "6015";
  std::string serial = "D30A1B2C";
  std::string manufacturer = "FTDI";
  std::string product = "FT230X Basic UART";
  std::string latencyTimerMs = "16";
  std::string driver = "ftdi_sio"; // of the usb-serial port
};

class UdevTestBed {
public:
  // udevRunning: whether udev's control socket is there, i.e. whether a program finds a udev
  // daemon that sends events.
  explicit UdevTestBed(bool udevRunning = true);
  ~UdevTestBed();
  UdevTestBed(const UdevTestBed&) = delete;
  UdevTestBed& operator=(const UdevTestBed&) = delete;

  // Adds the adapter's devices; with announce, then sends "add" for its tty, as the kernel does
  // once the tty is registered.
  void Plug(const EmulatedAdapter& adapter, bool announce = true);
  // Takes the tty out of the tty class (as the kernel does before its "remove"), sends "remove"
  // for it and then removes the adapter's devices.
  void Unplug(const std::string& tty);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  struct Plugged {
    std::string usbDevice; // sysfs path of the USB device (everything below goes with it)
    std::string ttyDevice; // sysfs path of the tty
  };
  std::map<std::string, Plugged> plugged_;
  int next_ = 1; // USB port number of the next adapter
};

} // namespace zol::test
