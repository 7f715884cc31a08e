#pragma once
// The device on the line: a logger in command mode that, on command 2, relays the line to its
// communication unit (any IUnit, built from sim/UnitTypes.h), or the unit alone in boot loader mode.
// Owns the line, the unit, the line's fault switches, the trace and the state report.
#include "sim/EventLoop.h"
#include "sim/Logger.h"
#include "sim/PtyLine.h"
#include "sim/Report.h"
#include "sim/SimLog.h"
#include "sim/SimOptions.h"
#include "sim/Trace.h"
#include "sim/Unit.h"
#include "sim/UnitState.h"

#include <memory>
#include <string>

namespace zolsim {

class Simulator {
public:
  // Throws std::runtime_error when the line or a needed file cannot be set up.
  Simulator(const SimOptions& options, EventLoop& loop, SimLog& log);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  const std::string& SlavePath() const { return line_->SlavePath(); }
  // Writes the final report.
  void Finish();

private:
  void OnBytes(std::span<const std::uint8_t> bytes, std::uint32_t baud);
  void OnHostOpened();
  void OnHostClosed();
  void OnBaudChanged(std::uint32_t baud);

  void FeedLogger(std::span<const std::uint8_t> bytes);
  void FeedUnit(std::span<const std::uint8_t> bytes);
  void EnterTransparent();
  void LeaveTransparent();
  void ResetLineState();
  void ArmPowerOnIfReady();
  void SendPowerOn();
  void SendUnitOutput(const std::vector<std::uint8_t>& out);
  void WriteReport();
  std::array<std::uint16_t, 3> Block(std::uint8_t block) const;

  SimOptions options_;
  EventLoop& loop_;
  SimLog& log_;
  UnitState state_;
  TraceWriter trace_;
  ReportWriter report_;
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<IUnit> unit_; // null for a logger without a unit
  std::unique_ptr<PtyLine> line_;

  // Identity of the unit (blocks 0, 1 and 2); the version lives in state_.
  std::uint16_t updateClass_ = 0, platform_ = 0, print_ = 0;
  std::uint16_t fwClass_ = 0, fwPrint_ = 0, fwPlatform_ = 0;

  bool transparent_ = false;
  std::uint64_t openSerialAtEntry_ = 0;
  bool powerOnArmed_ = false;
  EventLoop::TimerId powerOnTimer_ = 0;
  bool dead_ = false;
  std::uint64_t unitBytes_ = 0;
  std::size_t loggedErrors_ = 0; // host bytes delivered to the unit in this transparent session
};

} // namespace zolsim
