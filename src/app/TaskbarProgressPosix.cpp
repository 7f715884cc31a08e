// Elsewhere than on Windows the task bar shows the window's icon text (the title with the
// percentage); there is no bar in the button to set.
#include "app/TaskbarProgress.h"

namespace zol::app {

namespace {

class NoTaskbarButton final : public ITaskbarButton {
public:
  void SetState(State) override {}
  void SetValue(int) override {}
  void Flash() override {}
};

} // namespace

std::unique_ptr<ITaskbarButton> MakeTaskbarButton(std::function<std::uintptr_t()>) {
  return std::make_unique<NoTaskbarButton>();
}

} // namespace zol::app
