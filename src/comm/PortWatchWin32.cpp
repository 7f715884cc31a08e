#include <windows.h>
#include <cfgmgr32.h>

#include <cctype>
#include <condition_variable>
#include <mutex>

#include "comm/PortDevices.h"
#include "comm/PortWatch.h"
#include "comm/SerialPortList.h"

namespace zol {

std::string PortToken(const std::string& path) {
  const auto devices = ListPortDevices();
  const PortDevice* device = FindPortDevice(devices, path);
  return device != nullptr ? device->instanceId : std::string();
}

namespace {

// "*" any run of characters, "?" one character, letter case ignored (port names such as COM5).
bool WildcardMatch(const char* pattern, const char* name) {
  for (; *pattern != '\0'; ++pattern, ++name) {
    if (*pattern == '*') {
      for (const char* rest = name;; ++rest) {
        if (WildcardMatch(pattern + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*name == '\0') return false;
    if (*pattern != '?' &&
        std::tolower(static_cast<unsigned char>(*pattern)) != std::tolower(static_cast<unsigned char>(*name)))
      return false;
  }
  return *name == '\0';
}

} // namespace

std::vector<std::string> ListPatternPorts(const std::string& pattern) {
  std::vector<std::string> all;
  GetSerialPorts(all);
  std::vector<std::string> ports;
  for (auto& port : all)
    if (WildcardMatch(pattern.c_str(), port.c_str())) ports.push_back(std::move(port));
  return ports;
}

namespace {

// The configuration manager's notification of device interfaces arriving and leaving (Windows 8
// and later). It needs no window, so the command line keeps user32 out of its process (a console
// program with user32 loaded is not told of log-off and shut-down). Looked up at run time: where
// the system does not have it (Windows 7, Wine 8) the interval alone wakes the watch.
using RegisterNotification = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
using UnregisterNotification = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  const FARPROC proc = module != nullptr ? ::GetProcAddress(module, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// Waits for the interval, a device change or Stop().
class DeviceWaiter final : public PortWatch::IWaiter {
public:
  explicit DeviceWaiter(bool deviceEvents) {
    if (!deviceEvents) return;
    const HMODULE cfgmgr = ::GetModuleHandleW(L"cfgmgr32.dll");
    const auto registerNotification = Lookup<RegisterNotification>(cfgmgr, "CM_Register_Notification");
    unregister_ = Lookup<UnregisterNotification>(cfgmgr, "CM_Unregister_Notification");
    if (registerNotification == nullptr || unregister_ == nullptr) return;
    // Every device interface: a USB adapter's arrival and its COM port's come one after the other.
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof(filter);
    filter.Flags = CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    if (registerNotification(&filter, this, &DeviceWaiter::OnDeviceChange, &notification_) != CR_SUCCESS)
      notification_ = nullptr;
  }
  ~DeviceWaiter() override {
    // Returns once no callback runs any more: none can reach this object after it is gone.
    if (notification_ != nullptr) unregister_(notification_);
  }
  DeviceWaiter(const DeviceWaiter&) = delete;
  DeviceWaiter& operator=(const DeviceWaiter&) = delete;

  bool WakesOnDeviceChanges() const override { return notification_ != nullptr; }

  Wake Wait(std::chrono::milliseconds interval) override {
    std::unique_lock lock(mutex_);
    if (!woken_.wait_for(lock, interval, [this] { return stop_ || changed_; })) return Wake::Interval;
    if (stop_) return Wake::Stopped;
    changed_ = false;
    return Wake::Event;
  }
  void Stop() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
  }

private:
  // On a thread of the system's pool: only notes the change for the waiting thread.
  static DWORD CALLBACK OnDeviceChange(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA,
                                       DWORD) {
    if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL || action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) {
      auto* self = static_cast<DeviceWaiter*>(context);
      {
        std::lock_guard lock(self->mutex_);
        self->changed_ = true;
      }
      self->woken_.notify_all();
    }
    return ERROR_SUCCESS;
  }

  UnregisterNotification unregister_ = nullptr;
  HCMNOTIFICATION notification_ = nullptr;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stop_ = false;
  bool changed_ = false;
};

} // namespace

std::unique_ptr<PortWatch::IWaiter> PortWatch::MakeWaiter(int, bool deviceEvents) {
  return std::make_unique<DeviceWaiter>(deviceEvents);
}

} // namespace zol
