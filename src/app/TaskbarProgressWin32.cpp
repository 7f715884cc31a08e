// Windows: the bar in the taskbar button through ITaskbarList3, the flash through FlashWindowEx.
// The shell's object is made at the first call (Qt has initialised COM on the window's thread by
// then); where it cannot be had (no Explorer, an old shell, Wine without it) the bar stays away and
// the flash still works.
#include <windows.h>

#include <shobjidl.h>

#include <utility>

#include "app/TaskbarProgress.h"

namespace zol::app {

namespace {

struct ComRelease {
  void operator()(IUnknown* p) const noexcept {
    if (p != nullptr) p->Release();
  }
};

class Win32TaskbarButton final : public ITaskbarButton {
public:
  explicit Win32TaskbarButton(std::function<std::uintptr_t()> window) : window_(std::move(window)) {}

  void SetState(State state) override {
    if (ITaskbarList3* list = List()) {
      TBPFLAG flag = TBPF_NOPROGRESS;
      if (state == State::Normal) flag = TBPF_NORMAL;
      if (state == State::Error) flag = TBPF_ERROR;
      list->SetProgressState(hwnd_, flag);
    }
  }

  void SetValue(int percent) override {
    if (ITaskbarList3* list = List()) list->SetProgressValue(hwnd_, static_cast<ULONGLONG>(percent), 100);
  }

  void Flash() override {
    if (!Window()) return;
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = hwnd_;
    info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG; // until the window comes to the front
    info.uCount = 0;
    info.dwTimeout = 0;
    ::FlashWindowEx(&info);
  }

private:
  bool Window() {
    // Looked up once and kept: asking a window that is being destroyed for its handle could make
    // a new one.
    if (hwnd_ == nullptr && window_) hwnd_ = reinterpret_cast<HWND>(window_());
    return hwnd_ != nullptr;
  }

  ITaskbarList3* List() {
    if (!Window()) return nullptr;
    if (!tried_) {
      tried_ = true;
      ITaskbarList3* list = nullptr;
      if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                       reinterpret_cast<void**>(&list)))) {
        list_.reset(list);
        if (FAILED(list->HrInit())) list_.reset();
      }
    }
    return list_.get();
  }

  std::function<std::uintptr_t()> window_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<ITaskbarList3, ComRelease> list_;
  bool tried_ = false;
};

} // namespace

std::unique_ptr<ITaskbarButton> MakeTaskbarButton(std::function<std::uintptr_t()> window) {
  return std::make_unique<Win32TaskbarButton>(std::move(window));
}

} // namespace zol::app
