// zol-sim: a ZOL logger with its communication unit on a pseudo-terminal, for end-to-end tests,
// benchmarks and demonstrations without hardware. Prints "PORT <slave path>" once the line is
// ready and serves it until SIGTERM/SIGINT or --exit-after-ms. With --control the logger can be
// unplugged and plugged in again (a new "PORT" line each time).
#include "sim/EventLoop.h"
#include "sim/OwnPaths.h"
#include "sim/PlugControl.h"
#include "sim/Printable.h"
#include "sim/Replay.h"
#include "sim/ReplayFile.h"
#include "sim/SimLog.h"
#include "sim/SimOptions.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

namespace {

// Closes a descriptor at scope exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether SIGTERM or SIGINT came (taken from the signal descriptor, which does not block).
bool SignalCame(int sigFd) {
  signalfd_siginfo info{};
  bool came = false;
  while (::read(sigFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) came = true;
  return came;
}

// --replay: the device side of a line trace. 0 when it was played to its end, 1 when the host did
// something else or the replay was stopped before the end, 2 for a trace that cannot be read and
// for a --link path that is not the simulator's to replace.
int RunReplay(const zolsim::SimOptions& options, int sigFd) {
  std::optional<zolsim::ReplayScript> script;
  try {
    script = zolsim::LoadReplayScript(options.replayFile, [sigFd] { return SignalCame(sigFd); });
  } catch (const zolsim::ReplayError& e) {
    std::cerr << "zol-sim: replay: " << zolsim::Printable(options.replayFile) << ": " << e.what() << "\n";
    return 2;
  }
  if (!script) {
    std::cerr << "zol-sim: replay: stopped while reading the trace\n";
    return 1;
  }
  try {
    zolsim::EventLoop loop;
    zolsim::Replay replay(std::move(*script), loop, options.fast, std::cerr);
    struct Link {
      std::string path, target;
      ~Link() {
        if (!path.empty()) zolsim::RemoveOwnLink(path, target);
      }
    } link;
    if (!options.link.empty()) {
      zolsim::MakeOwnLink(options.link, replay.SlavePath());
      link.path = options.link;
      link.target = replay.SlavePath();
    }
    std::cout << "PORT " << replay.SlavePath() << std::endl;
    loop.WatchFd(sigFd, POLLIN, [&](short) {
      SignalCame(sigFd);
      loop.Stop();
    });
    replay.Start();
    if (!loop.Run()) {
      std::cerr << "zol-sim: poll failed: " << std::strerror(errno) << "\n";
      return 1;
    }
    if (replay.Completed()) return 0;
    if (!replay.Failed()) std::cerr << "zol-sim: replay: stopped before the end of the trace\n";
    return 1;
  } catch (const zolsim::PathRefused& e) {
    std::cerr << "zol-sim: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zol-sim: " << e.what() << "\n";
    return 1;
  }
}

} // namespace

int main(int argc, char** argv) {
  const zolsim::ParseResult parsed = zolsim::ParseSimOptions(argc, argv);
  if (!parsed.options) return parsed.exitCode;
  zolsim::SimOptions options = *parsed.options;
#ifdef ZOLSIM_DEFAULT_PUBLIC_KEY
  if (options.ble.publicKeyFile.empty()) options.ble.publicKeyFile = ZOLSIM_DEFAULT_PUBLIC_KEY;
#endif
#ifdef ZOLSIM_DEFAULT_PACKAGE
  if (options.ble.packageFile.empty()) options.ble.packageFile = ZOLSIM_DEFAULT_PACKAGE;
#endif

  // Signals arrive as readable data in the event loop, never in the middle of a callback.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  if (sigprocmask(SIG_BLOCK, &mask, nullptr) != 0) {
    std::perror("zol-sim: sigprocmask");
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  Fd sigFd{::signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC)};
  if (sigFd.fd < 0) {
    std::perror("zol-sim: signalfd");
    return 1;
  }

  if (!options.replayFile.empty()) return RunReplay(options, sigFd.fd);

  try {
    std::unique_ptr<zolsim::SimLog> log = options.logFile.empty() ? std::make_unique<zolsim::SimLog>()
                                                                  : std::make_unique<zolsim::SimLog>(options.logFile);
    zolsim::EventLoop loop;
    zolsim::PlugControl plug(options, loop, *log, std::cout);
    // The control FIFO first: a path that is refused is refused before a port is offered.
    if (!options.control.empty()) plug.Listen(options.control);
    plug.Plug(options); // prints "PORT <path>" once the line is ready

    loop.WatchFd(sigFd.fd, POLLIN, [&](short) {
      SignalCame(sigFd.fd);
      log->Info("stop requested");
      loop.Stop();
    });
    if (options.exitAfterMs) {
      loop.AddTimerIn(std::chrono::milliseconds(*options.exitAfterMs), [&] { loop.Stop(); });
    }

    const bool ok = loop.Run();
    plug.Finish();
    if (!ok) {
      std::cerr << "zol-sim: poll failed: " << std::strerror(errno) << "\n";
      return 1;
    }
    return 0;
  } catch (const zolsim::PathRefused& e) {
    std::cerr << "zol-sim: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zol-sim: " << e.what() << "\n";
    return 1;
  }
}
