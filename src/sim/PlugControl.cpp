/*
 * Plugs and unplugs a simulated logger on commands read from a FIFO. The event loop calls
 * OnControlReadable, which cuts the bytes into lines; Handle parses each one and calls Plug or
 * Unplug. Whether sim_ holds a Simulator is the plugged-in state, and link_ with linkTarget_
 * records the link to take away later. The options of the start stay unchanged in start_ and fill
 * in what a plug command leaves out.
 */
#include "sim/PlugControl.h"

#include "sim/Printable.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zolsim {
namespace {

bool Names(const std::vector<std::string>& args, const std::string& option) {
  // Accepts both spellings, "--link" and "--link=x"; the "=" keeps a longer option that merely
  // begins the same from matching.
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string& a) { return a == option || a.rfind(option + "=", 0) == 0; });
}

} // namespace

ControlCommand ParseControlLine(const std::string& line, const SimOptions& start) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  std::vector<std::string> args;
  // Words are split at white space only and quotes mean nothing, so a value with a space in it
  // becomes two arguments.
  for (std::string w; words >> w;) args.push_back(w);
  if (verb == "unplug" && args.empty()) return UnplugCommand{};
  if (verb != "plug") return BadCommand{"unknown command \"" + line + "\" (unplug, plug [OPTIONS])"};
  if (args.empty()) return PlugCommand{start};

  // argv points into these strings, so the vector must be complete before the pointers are taken.
  // "plug --pace" gives a count of 2 and three pointers, the last one null.
  std::vector<std::string> argvText{"zol-sim"};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const ParseResult parsed = ParseSimOptions(static_cast<int>(argvText.size()), argv.data());
  if (!parsed.options) return BadCommand{"cannot plug with \"" + line + "\""};
  SimOptions o = *parsed.options;
  // The parsed value alone does not show whether an option was given or defaulted, so the words
  // themselves are searched.
  if (!Names(args, "--pace") && !Names(args, "--no-pace")) o.pace = start.pace;
  const std::pair<const char*, std::string SimOptions::*> kept[] = {
      {"--link", &SimOptions::link},       {"--control", &SimOptions::control},   {"--log", &SimOptions::logFile},
      {"--trace", &SimOptions::traceFile}, {"--report", &SimOptions::reportFile},
  };
  for (const auto& [name, field] : kept)
    if (!Names(args, name)) o.*field = start.*field;
  const std::pair<const char*, std::string BleUnitOptions::*> keptFiles[] = {
      {"--public-key", &BleUnitOptions::publicKeyFile},
      {"--package", &BleUnitOptions::packageFile},
  };
  for (const auto& [name, field] : keptFiles)
    if (!Names(args, name)) o.ble.*field = start.ble.*field;
  return PlugCommand{o};
}

PlugControl::PlugControl(SimOptions start, EventLoop& loop, SimLog& log, std::ostream& out)
    : start_(std::move(start)), loop_(loop), log_(log), out_(out) {}

PlugControl::~PlugControl() {
  // fifo_ needs no step here: its own destructor removes the FIFO after this body has closed the
  // descriptor.
  if (!link_.empty()) RemoveOwnLink(link_, linkTarget_);
  if (control_ >= 0) {
    loop_.UnwatchFd(control_);
    ::close(control_);
  }
}

void PlugControl::Plug(const SimOptions& options) {
  if (sim_) {
    log_.Info("plug: a logger is plugged in already");
    return;
  }
  // Held locally until the link exists: if MakeOwnLink throws, this simulator is destroyed, sim_
  // stays empty and a later plug can try again.
  auto sim = std::make_unique<Simulator>(options, loop_, log_);
  if (!options.link.empty()) {
    MakeOwnLink(options.link, sim->SlavePath());
    link_ = options.link;
    linkTarget_ = sim->SlavePath();
  }
  sim_ = std::move(sim);
  out_ << "PORT " << sim_->SlavePath() << std::endl;
  log_.Info("plugged in: serving " + sim_->SlavePath());
}

void PlugControl::Unplug() {
  if (!sim_) return;
  // The link goes first: a watcher that sees the path still there finds a line that still works.
  if (!link_.empty()) RemoveOwnLink(link_, linkTarget_);
  // Forgotten now, so that neither the destructor nor a later unplug acts on a link already dealt
  // with.
  link_.clear();
  sim_->Finish();
  sim_.reset(); // closes the master side: the host's descriptor sees the hang-up
  log_.Info("unplugged");
  out_ << "UNPLUGGED" << std::endl;
}

void PlugControl::Finish() {
  if (sim_) sim_->Finish();
}

void PlugControl::Listen(const std::string& fifoPath) {
  // Also local at first, so a failed open removes the FIFO again on the way out.
  auto fifo = std::make_unique<OwnFifo>(fifoPath);
  // Read and write: a writer of our own keeps the FIFO from reporting an end after each client.
  control_ = fifo->OpenReadWrite();
  if (control_ < 0)
    throw std::runtime_error("cannot open control FIFO " + Printable(fifoPath) + ": " + std::strerror(errno));
  fifo_ = std::move(fifo);
  loop_.WatchFd(control_, POLLIN, [this](short) { OnControlReadable(); });
}

void PlugControl::OnControlReadable() {
  char buf[1024];
  for (;;) {
    const ssize_t n = ::read(control_, buf, sizeof buf);
    if (n <= 0) break; // EAGAIN: all read
    pending_.append(buf, static_cast<std::size_t>(n));
  }
  // A read can end in mid-line: "unplug\nplu" runs the first command and keeps "plu" until the
  // rest arrives.
  for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
    std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) Handle(line);
  }
  // Tested after the complete lines are taken out, so only the unfinished rest counts towards the
  // limit.
  if (pending_.size() > 4096) pending_.clear(); // no line end in sight: not a command
}

void PlugControl::Handle(const std::string& line) {
  log_.Info("control: " + line);
  const ControlCommand command = ParseControlLine(line, start_);
  if (const auto* bad = std::get_if<BadCommand>(&command)) {
    log_.Info(bad->message);
    out_ << "ERROR " << bad->message << std::endl;
    return;
  }
  if (std::holds_alternative<UnplugCommand>(command)) {
    Unplug();
    return;
  }
  // A plug that fails, for example on a refused link path, is reported and the event loop carries
  // on.
  try {
    Plug(std::get<PlugCommand>(command).options);
  } catch (const std::exception& e) {
    log_.Info(std::string("plug failed: ") + e.what());
    out_ << "ERROR plug failed: " << e.what() << std::endl;
  }
}

} // namespace zolsim
