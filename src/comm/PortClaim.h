#pragma once
// A claim on one serial port for the length of a run. A worker takes it before it first opens the
// port and gives it up only after its final close, so that the port stays ours while it is closed
// on purpose: while the DFU tool (our own child, which does not look at claims) has it, and during
// the settling time after. Another updater, in this process or another one, is refused meanwhile.
//
// POSIX: a lock file in the UUCP convention (LCK..<device>, holding the pid) plus a process-local
// set of claimed ports; before the claim is granted, programs that already hold the device open are
// looked for. Windows: a named mutex per port.
#include <memory>
#include <string>

#include "platform/Result.h"

namespace zol {

class PortClaim {
public:
  // What a platform holds for a claim; its destructor gives the claim up.
  class Holding {
  public:
    virtual ~Holding() = default;
  };

  PortClaim() noexcept;
  explicit PortClaim(std::unique_ptr<Holding> holding) noexcept;
  ~PortClaim();
  PortClaim(PortClaim&&) noexcept;
  PortClaim& operator=(PortClaim&&) noexcept;
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;

  // True while something is held (a name that is no device needs no claim and holds nothing).
  bool Holds() const noexcept { return holding_ != nullptr; }
  // Gives the claim up now; harmless when nothing is held.
  void Release() noexcept;

private:
  std::unique_ptr<Holding> holding_;
};

// Claims the port given by name as the worker uses it (POSIX: "ttyUSB0" or "/dev/ttyUSB0";
// Windows: "COM3"). Never throws for a port in use: a refusal says who holds the port, e.g.
// "in use by minicom, pid 1234".
Result<PortClaim> ClaimPort(const std::string& portName);

} // namespace zol
