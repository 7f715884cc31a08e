#pragma once
// Linux: holds on the machine's sleep from logind, taken over D-Bus with sd-bus. Each hold is an
// inhibitor lock (org.freedesktop.login1.Manager.Inhibit, what "sleep", mode "block"); the file
// descriptor logind returns is the lock and is held until the hold closes it.
#include <chrono>
#include <memory>
#include <string>

#include "platform/SleepBlock.h"

namespace zol::platform {

// How long taking a lock may wait for logind's answer (the window's thread waits for it).
inline constexpr std::chrono::seconds cLogindCallTimeout{5};

// busAddress empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS or the standard socket); otherwise the
// bus at that D-Bus address (tests run a private bus with a stand-in for logind).
std::unique_ptr<ISleepBackend> MakeLogindSleepBackend(std::string busAddress = {});

} // namespace zol::platform
