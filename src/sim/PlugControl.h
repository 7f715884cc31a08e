#pragma once
// The logger's USB plug, for benches that pass several loggers through one port: "unplug" hangs up
// the line (the device and its pseudo-terminal go away, a host that has it open sees the hang-up)
// and removes the --link; "plug [OPTIONS]" plugs a logger in again on a new pseudo-terminal and
// makes the link anew. The commands come one per line from a control FIFO; every change is also
// announced on standard output ("PORT <path>" after a plug, "UNPLUGGED" after an unplug).
#include "sim/EventLoop.h"
#include "sim/OwnPaths.h"
#include "sim/SimLog.h"
#include "sim/SimOptions.h"
#include "sim/Simulator.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace zolsim {

struct UnplugCommand {};
struct PlugCommand {
  SimOptions options;
};
struct BadCommand {
  std::string message;
};
using ControlCommand = std::variant<UnplugCommand, PlugCommand, BadCommand>;

// One line of the control FIFO. A plug without options plugs in the logger of the start; with
// options, those describe the logger (identity and faults; whatever is not given has its default),
// while the line settings --pace/--no-pace, --link, --control, --log, --trace, --report,
// --public-key and --package stay those of the start unless given.
ControlCommand ParseControlLine(const std::string& line, const SimOptions& start);

class PlugControl {
public:
  PlugControl(SimOptions start, EventLoop& loop, SimLog& log, std::ostream& out);
  ~PlugControl();
  PlugControl(const PlugControl&) = delete;
  PlugControl& operator=(const PlugControl&) = delete;

  // Plugs in a logger with these options (throws std::runtime_error when the line or the link
  // cannot be set up, PathRefused when something not of an earlier run is at the link's path).
  // Nothing happens while one is plugged in.
  void Plug(const SimOptions& options);
  void Unplug();
  // Creates the control FIFO (mode 0600; a stale one of the user's is replaced) and handles its
  // lines in the event loop. Throws PathRefused when something else is at the path, else
  // std::runtime_error when it cannot be made. The FIFO is removed again at destruction.
  void Listen(const std::string& fifoPath);
  // Writes the final report of the logger plugged in.
  void Finish();

private:
  void OnControlReadable();
  void Handle(const std::string& line);

  SimOptions start_;
  EventLoop& loop_;
  SimLog& log_;
  std::ostream& out_;
  std::unique_ptr<Simulator> sim_;
  std::string link_;       // the link made for the logger plugged in, removed on unplug
  std::string linkTarget_; // the pseudo-terminal it points at
  std::unique_ptr<OwnFifo> fifo_;
  int control_ = -1;
  std::string pending_; // a control line not yet complete
};

} // namespace zolsim
