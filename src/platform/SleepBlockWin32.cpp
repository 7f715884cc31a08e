// Windows: sleep holds are power requests (PowerCreateRequest, PowerSetRequest with
// PowerRequestSystemRequired). Unlike SetThreadExecutionState, whose state belongs to the calling
// thread and is not counted, a power request is a handle: holders may overlap, and a hold may be
// released on another thread than the one that took it. Its reason shows in "powercfg /requests".
#include <windows.h>

#include <string>
#include <utility>

#include "platform/SleepBlock.h"
#include "platform/UniqueHandle.h"
#include "platform/Utf8.h"

namespace zol::platform {
namespace {

class PowerRequestHold final : public SleepHold {
public:
  explicit PowerRequestHold(UniqueHandle request) : request_(std::move(request)) {}
  ~PowerRequestHold() override { ::PowerClearRequest(request_.Get(), PowerRequestSystemRequired); }

private:
  UniqueHandle request_;
};

class PowerRequestBackend final : public ISleepBackend {
public:
  std::unique_ptr<SleepHold> Acquire() override {
    std::wstring why = WideFromUtf8(cSleepBlockWhy);
    REASON_CONTEXT reason{};
    reason.Version = POWER_REQUEST_CONTEXT_VERSION;
    reason.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    reason.Reason.SimpleReasonString = why.data();
    UniqueHandle request(::PowerCreateRequest(&reason));
    if (!request || !::PowerSetRequest(request.Get(), PowerRequestSystemRequired)) return nullptr;
    return std::make_unique<PowerRequestHold>(std::move(request));
  }
};

} // namespace

ISleepBackend& SystemSleepBackend() {
  static PowerRequestBackend backend;
  return backend;
}

} // namespace zol::platform
