#pragma once
// The window's holds for the time of a run: Windows must not end the session under a running
// update (the window refuses WM_QUERYENDSESSION and shows a reason on the shutdown screen, created
// when the run starts and destroyed when it ends), and the machine must not go to sleep. While no
// run is active the window answers the session end as it always did.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/SleepBlock.h"

namespace zol::gui {

// The system's hold on a session end for one window: the seam between SessionEndGuard and the
// Win32 calls (ShutdownBlockReasonCreate / ShutdownBlockReasonDestroy).
class IShutdownBlock {
public:
  virtual ~IShutdownBlock() = default;
  // Shows reason for the window while the session end waits; replaces a reason shown before.
  // False when the system refused (the refusal of the session end does not depend on it).
  virtual bool Create(const std::string& reason) = 0;
  virtual void Destroy() = 0;
};

// The system's: on Windows the calls on the window that window() returns (asked at the first
// Create, when the window exists for sure); elsewhere nothing.
std::unique_ptr<IShutdownBlock> MakeShutdownBlock(std::function<std::uintptr_t()> window);

// "Firmware update in progress on COM7. Do not switch off."
std::string SessionEndReason(const std::string& port);

class SessionEndGuard {
public:
  explicit SessionEndGuard(std::unique_ptr<IShutdownBlock> block,
                           platform::ISleepBackend& sleep = platform::SystemSleepBackend());
  ~SessionEndGuard();
  SessionEndGuard(const SessionEndGuard&) = delete;
  SessionEndGuard& operator=(const SessionEndGuard&) = delete;

  // The window went into the running state (port: the run's port) or back to idle. Running again
  // while running (the automatic repeat) keeps the holds; a new port replaces the reason.
  void SetRunning(bool running, const std::string& port);

  bool Running() const noexcept { return running_; }
  // The reason shown while a run is active; empty while idle.
  const std::string& Reason() const noexcept { return reason_; }
  // Whether the machine is kept awake: false while idle, and while running where the system
  // granted no hold.
  bool KeepsAwake() const noexcept { return awake_ && awake_->Held(); }

  // The answer to the system's question whether the session may end now: false (refused) while a
  // run is active; none while idle, so that the window answers as usual.
  std::optional<bool> SessionEndAnswer() const;

private:
  void Release();

  std::unique_ptr<IShutdownBlock> block_;
  platform::ISleepBackend& sleep_;
  std::optional<platform::SleepBlock> awake_;
  std::string reason_;
  bool running_ = false;
  bool reasonShown_ = false;
};

#ifdef _WIN32
// The window procedure's part: answers WM_QUERYENDSESSION (message: a window message's number) as
// guard decides. True when the message is answered (result set to the LRESULT to return); false
// for every other message and while idle.
bool AnswerSessionEnd(const SessionEndGuard& guard, unsigned int message, std::intptr_t& result);
#endif

} // namespace zol::gui
