// Linux with sd-bus: sleep holds are logind's inhibitor locks.
#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/LogindSleep.h"
#include "platform/UniqueFd.h"

namespace zol::platform {
namespace {

struct BusCloser {
  void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
using UniqueBus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using UniqueMessage = std::unique_ptr<sd_bus_message, MessageUnref>;

class BusError {
public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  sd_bus_error* Get() noexcept { return &error_; }

private:
  sd_bus_error error_{};
};

// A new connection of its own (not the thread's shared default one), so that a hold can be taken
// and given up on any thread.
UniqueBus Connect(const std::string& address) {
  sd_bus* bus = nullptr;
  if (address.empty()) {
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    return UniqueBus(bus);
  }
  if (sd_bus_new(&bus) < 0) return nullptr;
  UniqueBus owned(bus);
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
    return nullptr;
  return owned;
}

class LogindHold final : public SleepHold {
public:
  explicit LogindHold(UniqueFd lock) : lock_(std::move(lock)) {}

private:
  UniqueFd lock_; // closing it releases the lock
};

class LogindBackend final : public ISleepBackend {
public:
  explicit LogindBackend(std::string address) : address_(std::move(address)) {}

  std::unique_ptr<SleepHold> Acquire() override {
    const UniqueBus bus = Connect(address_);
    if (!bus) return nullptr;
    sd_bus_message* rawCall = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &rawCall, "org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit") < 0)
      return nullptr;
    const UniqueMessage call(rawCall);
    const std::string who(cSleepBlockWho);
    const std::string why(cSleepBlockWhy);
    if (sd_bus_message_append(call.get(), "ssss", "sleep", who.c_str(), why.c_str(), "block") < 0) return nullptr;

    BusError error;
    sd_bus_message* rawReply = nullptr;
    const auto timeout = static_cast<std::uint64_t>(std::chrono::microseconds(cLogindCallTimeout).count());
    if (sd_bus_call(bus.get(), call.get(), timeout, error.Get(), &rawReply) < 0) return nullptr;
    const UniqueMessage reply(rawReply);
    int fd = -1;
    if (sd_bus_message_read(reply.get(), "h", &fd) < 0) return nullptr;
    // The reply owns the descriptor it carries. The copy is closed on exec, so a program started
    // during the run (the DFU tool) cannot keep the lock beyond it.
    UniqueFd lock(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!lock) return nullptr;
    return std::make_unique<LogindHold>(std::move(lock));
  }

private:
  std::string address_;
};

} // namespace

std::unique_ptr<ISleepBackend> MakeLogindSleepBackend(std::string busAddress) {
  return std::make_unique<LogindBackend>(std::move(busAddress));
}

ISleepBackend& SystemSleepBackend() {
  static LogindBackend backend{std::string()};
  return backend;
}

} // namespace zol::platform
