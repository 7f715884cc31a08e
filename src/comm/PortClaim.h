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

struct PortClaimResult {
  bool granted = false;
  PortClaim claim;     // what is held when granted
  std::string refusal; // when refused: who holds the port, e.g. "in use by minicom, pid 1234"
};

// Claims the port given by name as the worker uses it (POSIX: "ttyUSB0" or "/dev/ttyUSB0";
// Windows: "COM3"). Never throws for a port in use; the refusal text says why.
PortClaimResult ClaimPort(const std::string& portName);

// The last refusal text of a worker, for a front end that wants to name the holder (the command
// line prints it after a run that ended with error code 10). Thread-safe; Take empties the slot.
void NotePortRefusal(std::string text);
std::string TakePortRefusal();
// The same for the reason a port could not be opened, where the system tells it (Windows: "in use
// by another program", "no such port", ...).
void NotePortOpenFailure(std::string text);
std::string TakePortOpenFailure();

} // namespace zol
