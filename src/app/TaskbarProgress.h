#pragma once
// The run's progress on the window's taskbar button (Windows shows a bar in the button and can
// flash it): normal with the percentage while a run goes on, the error state when a run failed
// (while its result is shown), nothing while idle; and a flash when a run ends while the window is not in front, so that a
// technician busy at another window sees that the logger is ready.
//
// TaskbarProgress decides; ITaskbarButton is the seam to the system (ITaskbarList3 and
// FlashWindowEx on Windows, nothing elsewhere).
#include <cstdint>
#include <functional>
#include <memory>

namespace zol::app {

class ITaskbarButton {
public:
  enum class State { None, Normal, Error };
  virtual ~ITaskbarButton() = default;
  virtual void SetState(State state) = 0;
  // Percent 0..100 of the bar shown in the normal or error state.
  virtual void SetValue(int percent) = 0;
  // Flashes the button until the window comes to the front.
  virtual void Flash() = 0;
};

// The system's button of the window that window() returns (asked at the first call, when the
// window exists for sure); elsewhere than on Windows a button that does nothing.
std::unique_ptr<ITaskbarButton> MakeTaskbarButton(std::function<std::uintptr_t()> window);

class TaskbarProgress {
public:
  explicit TaskbarProgress(std::unique_ptr<ITaskbarButton> button);

  // A run started (also the automatic repeat's new run): the bar at 0 in the normal state.
  void RunStarted();
  // The run's progress, 0..100 (values outside are clamped); ignored while no run is active.
  void Progress(int percent);
  // The run ended: cleared when it succeeded; a full bar in the error state when it failed, until
  // ResultSeen. The button flashes when the window is not in front.
  void RunEnded(bool succeeded, bool windowInFront);
  // The run's result was seen (its message box closed): the button shows nothing.
  void ResultSeen();

  ITaskbarButton::State State() const noexcept { return state_; }
  int Value() const noexcept { return value_; }

private:
  void Show(ITaskbarButton::State state);

  std::unique_ptr<ITaskbarButton> button_;
  ITaskbarButton::State state_ = ITaskbarButton::State::None;
  int value_ = 0;
};

} // namespace zol::app
