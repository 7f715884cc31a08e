/*
 * Joins a simulated serial line, a logger and an optional communication unit, and decides for each
 * chunk of host bytes which side gets it. The line's listeners drive this: bytes go to the logger
 * until it asks for transparent mode, then to the unit, and answers go back over the same line.
 * transparent_ holds that choice, while dead_, unitBytes_ and powerOnArmed_ describe the current
 * transparent session. After each chunk the shared state, which the unit also writes to, goes to
 * the report.
 */
#include "sim/Simulator.h"

#include "sim/UnitTypes.h"

#include <algorithm>

namespace zolsim {
namespace {

constexpr std::uint32_t cCommandBaud = 9600;
constexpr std::uint32_t cKeBaud = 57600;
constexpr std::uint16_t cDefaultPlatform = 18;

} // namespace

Simulator::Simulator(const SimOptions& options, EventLoop& loop, SimLog& log)
    : options_(options), loop_(loop), log_(log) {
  const UnitType& type = TypeOf(options_.unit);
  updateClass_ = options_.updateClass.value_or(type.updateClass);
  platform_ = options_.platform.value_or(cDefaultPlatform);
  print_ = options_.print.value_or(type.print);
  // The firmware codes fall back on the hardware codes, so those must be set first: with just
  // updateClass given as 26156, fwClass_ becomes 26156 too.
  fwClass_ = options_.fwClass.value_or(updateClass_);
  fwPrint_ = options_.fwPrint.value_or(print_);
  fwPlatform_ = options_.fwPlatform.value_or(platform_);
  state_.version = options_.fwVersion.value_or(type.version);
  state_.unit = type.name;

  if (!options_.traceFile.empty()) trace_ = TraceWriter(options_.traceFile);
  if (!options_.reportFile.empty()) report_ = ReportWriter(options_.reportFile);

  LoggerConfig lc;
  lc.loggerClass = options_.loggerClass;
  lc.loggerVersion = options_.loggerVersion;
  lc.silent = options_.silent;
  lc.corruptCrcCount = options_.corruptCrc;
  lc.exceptionFlag = options_.exceptionFlag;
  // Block reads state_.version when it is called, so a version taken over in an update shows up in
  // later calls.
  logger_ = std::make_unique<Logger>(lc, [this](std::uint8_t b) { return Block(b); });

  if (type.make) {
    const UnitCodes codes{updateClass_, platform_, print_, options_.keepVersion};
    // The WLAN unit keeps a reference to state_, which is declared before unit_ and so is
    // destroyed after it.
    unit_ = type.make(options_, codes, state_);
  }

  PtyLine::Listener l;
  l.onBytes = [this](std::span<const std::uint8_t> b, std::uint32_t baud) { OnBytes(b, baud); };
  l.onHostOpened = [this] { OnHostOpened(); };
  l.onHostClosed = [this] { OnHostClosed(); };
  l.onBaudChanged = [this](std::uint32_t baud) { OnBaudChanged(baud); };
  line_ = std::make_unique<PtyLine>(loop_, options_.pace, std::move(l));

  if (options_.mode == SimMode::Bootloader) {
    // No logger: the unit owns the line from the start.
    transparent_ = true;
    openSerialAtEntry_ = line_->HostOpenSerial();
    // The power-on frame is not armed here; that waits for the host to open the port or change the
    // rate.
    if (unit_) unit_->PowerOn();
  }
  report_.Write(state_, true);
}

Simulator::~Simulator() {
  // The timer's callback captures this and must not run after destruction.
  if (powerOnTimer_ != 0) loop_.CancelTimer(powerOnTimer_);
}

void Simulator::Finish() { report_.Write(state_, true); }

std::array<std::uint16_t, 3> Simulator::Block(std::uint8_t block) const {
  switch (block) {
  case 0:
    return {fwClass_, state_.version, fwPrint_};
  case 1:
    return {fwPlatform_, 0, 0};
  default:
    return {updateClass_, platform_, print_};
  }
}

void Simulator::WriteReport() {
  // loggedErrors_ is the index of the first error not yet logged: with 2 logged and 3 held, just
  // index 2 is written, so no error is logged twice.
  for (; loggedErrors_ < state_.errors.size(); ++loggedErrors_) log_.Info(state_.errors[loggedErrors_]);
  if (!report_.Write(state_)) log_.Info("cannot write the report file " + options_.reportFile);
}

// Leaves transparent_ and unitBytes_ alone: closing the port does not by itself end a transparent
// session.
void Simulator::ResetLineState() {
  logger_->ResetFrame();
  if (unit_) unit_->OnLineReset();
}

void Simulator::OnHostOpened() {
  log_.Info("host opened the port (" + std::to_string(line_->HostOpenCount()) + " open) at " +
            std::to_string(line_->CurrentBaud()) + " baud");
  ResetLineState();
  ArmPowerOnIfReady();
}

void Simulator::OnHostClosed() {
  log_.Info("host closed the port (" + std::to_string(line_->HostOpenCount()) + " open)");
  ResetLineState();
}

void Simulator::OnBaudChanged(std::uint32_t baud) {
  log_.Info("line set to " + std::to_string(baud) + " baud");
  ArmPowerOnIfReady();
}

// Bytes at 9600 baud are not enough to leave transparent mode; the host must also have opened the
// port again since entry. With the open serial at 3 on entry, such bytes still go to the unit at 3
// and to the logger at 4.
void Simulator::OnBytes(std::span<const std::uint8_t> bytes, std::uint32_t baud) {
  // The logger takes the line back when the host returns at the command rate after reopening.
  if (transparent_ && options_.mode == SimMode::Logger && baud == cCommandBaud &&
      line_->HostOpenSerial() > openSerialAtEntry_) {
    LeaveTransparent();
  }
  if (transparent_) {
    FeedUnit(bytes);
  } else {
    FeedLogger(bytes);
  }
  WriteReport();
}

void Simulator::FeedLogger(std::span<const std::uint8_t> bytes) {
  // Feed has to use up at least one byte per call, or this loop would not end. It stops early on
  // entry to transparent mode, and the rest of the chunk goes to the unit below.
  while (!bytes.empty() && !transparent_) {
    std::vector<LoggerExchange> exchanges;
    const std::size_t used = logger_->Feed(bytes, Logger::Clock::now(), exchanges);
    bytes = bytes.subspan(used);
    for (const LoggerExchange& ex : exchanges) {
      trace_.Host(ex.request);
      if (ex.badCrc) {
        state_.errors.push_back("logger: command frame with a wrong CRC ignored: " + HexBytes(ex.request));
      }
      if (ex.answer) {
        trace_.Sim(*ex.answer);
        line_->Send(*ex.answer);
      }
      if (ex.enterTransparent) EnterTransparent();
    }
  }
  if (!bytes.empty()) FeedUnit(bytes);
}

// Starts a session with fresh counters. Clearing powerOnArmed_ allows one new announcement, and
// the arming call covers a line that is already at 57600 baud; otherwise OnBaudChanged arms it
// later.
void Simulator::EnterTransparent() {
  transparent_ = true;
  dead_ = false;
  unitBytes_ = 0;
  openSerialAtEntry_ = line_->HostOpenSerial();
  ++state_.transparentEntries;
  log_.Info("transparent mode entered");
  if (unit_) unit_->PowerOn();
  powerOnArmed_ = false;
  ArmPowerOnIfReady();
  WriteReport();
}

void Simulator::LeaveTransparent() {
  transparent_ = false;
  dead_ = false;
  // A timer left running could fire in the next transparent session and announce the unit too
  // early.
  if (powerOnTimer_ != 0) loop_.CancelTimer(powerOnTimer_);
  powerOnTimer_ = 0;
  powerOnArmed_ = false;
  logger_->ResetFrame();
  log_.Info("host back at 9600 baud: transparent mode left");
}

// Called on open, on a rate change and on entry, in whatever order they come; the frame is armed
// once all conditions hold. powerOnArmed_ stays set after sending, so reopening the port within a
// session brings no second frame.
void Simulator::ArmPowerOnIfReady() {
  if (!unit_ || !transparent_ || powerOnArmed_ || dead_ || options_.silent) return;
  const std::optional<std::chrono::milliseconds> delay = unit_->PowerOnDelay();
  if (!delay) return;
  if (line_->HostOpenCount() <= 0 || line_->CurrentBaud() != cKeBaud) return;
  powerOnArmed_ = true;
  log_.Info("host seen at 57600 baud: power-on frame in " + std::to_string(delay->count()) + " ms");
  powerOnTimer_ = loop_.AddTimerIn(*delay, [this] {
    // A fired timer's id must not be cancelled later, so it is cleared first.
    powerOnTimer_ = 0;
    SendPowerOn();
  });
}

void Simulator::SendPowerOn() {
  if (!transparent_ || dead_) return;
  // Built only now because the WLAN unit starts waiting for the acknowledgement when it makes the
  // frame.
  const Frame frame = unit_->PowerOnFrame();
  trace_.Sim(frame);
  line_->Send(frame);
  log_.Info("power-on frame sent");
}

void Simulator::FeedUnit(std::span<const std::uint8_t> bytes) {
  if (dead_) return;
  if (options_.dropAfter) {
    // With dropAfter 100 and 90 bytes already delivered, a chunk of 25 is cut to 10 and the line
    // goes dead. A chunk of exactly 10 passes whole, and the next byte kills the line.
    const std::uint64_t left = *options_.dropAfter - std::min(*options_.dropAfter, unitBytes_);
    if (bytes.size() > left) {
      bytes = bytes.first(static_cast<std::size_t>(left));
      dead_ = true;
    }
  }
  unitBytes_ += bytes.size();

  std::vector<std::uint8_t> out;
  if (unit_) {
    std::vector<Frame> frames;
    unit_->OnHostBytes(bytes, frames, out);
    for (const Frame& f : frames) trace_.Host(f);
  }
  // The unit has still processed the bytes before the cut, so its state and the host trace include
  // them, but its answers in out are discarded.
  if (dead_) {
    // The unit stops with the line: nothing more goes either way in this session.
    line_->DropPending();
    if (powerOnTimer_ != 0) loop_.CancelTimer(powerOnTimer_);
    powerOnTimer_ = 0;
    log_.Info("line dropped after " + std::to_string(unitBytes_) + " host bytes");
    return;
  }
  if (options_.silent) return; // boot loader mode: never answers
  SendUnitOutput(out);
}

void Simulator::SendUnitOutput(const std::vector<std::uint8_t>& out) {
  // Only a unit fills out, so past this check unit_ is not null.
  if (out.empty()) return;
  std::vector<Frame> frames;
  unit_->FramesOfOutput(out, frames);
  for (const Frame& f : frames) trace_.Sim(f);
  line_->Send(out);
}

} // namespace zolsim
