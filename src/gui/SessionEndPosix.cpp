// Elsewhere than on Windows the session end is not held: a desktop ends the window with signals,
// which TerminationSignals turns into the program's usual end.
#include "gui/SessionEnd.h"

namespace zol::gui {

namespace {

class NoShutdownBlock final : public IShutdownBlock {
public:
  bool Create(const std::string&) override { return false; }
  void Destroy() override {}
};

} // namespace

std::unique_ptr<IShutdownBlock> MakeShutdownBlock(std::function<std::uintptr_t()>) {
  return std::make_unique<NoShutdownBlock>();
}

} // namespace zol::gui
