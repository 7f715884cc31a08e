// Windows: the reason on the shutdown screen through ShutdownBlockReasonCreate/Destroy, and the
// answer to WM_QUERYENDSESSION.
#include <windows.h>

#include <string>
#include <utility>

#include "gui/SessionEnd.h"
#include "platform/Utf8.h"

namespace zol::gui {

namespace {

class Win32ShutdownBlock final : public IShutdownBlock {
public:
  explicit Win32ShutdownBlock(std::function<std::uintptr_t()> window) : window_(std::move(window)) {}

  bool Create(const std::string& reason) override {
    // The window is looked up once and kept: Destroy must reach the same window, and asking a
    // window that is being destroyed for its handle could create a new one.
    if (hwnd_ == nullptr && window_) hwnd_ = reinterpret_cast<HWND>(window_());
    if (hwnd_ == nullptr) return false;
    try {
      const std::wstring text = platform::WideFromUtf8(reason);
      return ::ShutdownBlockReasonCreate(hwnd_, text.c_str()) != FALSE;
    } catch (const platform::TextConversionError&) {
      return false; // a port name that is no UTF-8: the session end is refused without a reason
    }
  }

  void Destroy() override {
    if (hwnd_ != nullptr) ::ShutdownBlockReasonDestroy(hwnd_);
  }

private:
  std::function<std::uintptr_t()> window_;
  HWND hwnd_ = nullptr;
};

} // namespace

std::unique_ptr<IShutdownBlock> MakeShutdownBlock(std::function<std::uintptr_t()> window) {
  return std::make_unique<Win32ShutdownBlock>(std::move(window));
}

bool AnswerSessionEnd(const SessionEndGuard& guard, unsigned int message, std::intptr_t& result) {
  if (message != WM_QUERYENDSESSION) return false;
  const std::optional<bool> answer = guard.SessionEndAnswer();
  if (!answer) return false;
  result = *answer ? TRUE : FALSE;
  return true;
}

} // namespace zol::gui
