#include "app/TaskbarProgress.h"

#include <algorithm>
#include <utility>

namespace zol::app {

TaskbarProgress::TaskbarProgress(std::unique_ptr<ITaskbarButton> button) : button_(std::move(button)) {}

void TaskbarProgress::Show(ITaskbarButton::State state) {
  if (state == state_) return;
  state_ = state;
  if (button_) button_->SetState(state);
}

void TaskbarProgress::RunStarted() {
  value_ = 0;
  // The state first: a value set while no bar is shown would make the system show one.
  Show(ITaskbarButton::State::Normal);
  if (button_) button_->SetValue(0);
}

void TaskbarProgress::Progress(int percent) {
  if (state_ != ITaskbarButton::State::Normal) return;
  percent = std::clamp(percent, 0, 100);
  if (percent == value_) return;
  value_ = percent;
  if (button_) button_->SetValue(percent);
}

void TaskbarProgress::RunEnded(bool succeeded, bool windowInFront) {
  if (succeeded) {
    Show(ITaskbarButton::State::None);
  } else {
    // The whole bar in red: a run that failed before its transfer (at 0 %) must show as well.
    Show(ITaskbarButton::State::Error);
    value_ = 100;
    if (button_) button_->SetValue(100);
  }
  if (!windowInFront && button_) button_->Flash();
}

void TaskbarProgress::ResultSeen() {
  Show(ITaskbarButton::State::None);
  value_ = 0;
}

} // namespace zol::app
