#pragma once
// Ending a run on SIGINT, SIGTERM or SIGHUP the way a failure ends it: the handler only notes the
// signal (and, on POSIX, makes a pipe readable); every wait of the run watches for it and throws
// Interrupted, so the run unwinds, its temporary folder is removed, and the tool ends with
// "Error: " and status 1.
#include "dfu_tool/DfuError.h"

#include <chrono>

namespace zoldfu {

class Interrupted : public DfuError {
public:
  explicit Interrupted(int signal);
  int Signal() const { return signal_; }

private:
  int signal_;
};

// Installs the handlers; call once, first thing in main.
void InstallInterruptHandlers();

// The signal that came, 0 while none did.
int PendingInterrupt();

// Throws Interrupted when a signal came.
void ThrowIfInterrupted();

#ifndef _WIN32
// A descriptor that becomes readable once a signal came and stays so; -1 before installation.
// Waits poll it beside their own descriptor.
int InterruptFd();
#endif

// Sleeps for the duration; throws Interrupted as soon as a signal comes.
void SleepInterruptibly(std::chrono::milliseconds duration);

} // namespace zoldfu
