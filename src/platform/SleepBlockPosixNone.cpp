// A build without sd-bus: no holds on the machine's sleep.
#include "platform/SleepBlock.h"

namespace zol::platform {
namespace {

class NoSleepBackend final : public ISleepBackend {
public:
  std::unique_ptr<SleepHold> Acquire() override { return nullptr; }
};

} // namespace

ISleepBackend& SystemSleepBackend() {
  static NoSleepBackend backend;
  return backend;
}

} // namespace zol::platform
