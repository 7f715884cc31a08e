#pragma once
// The worker's notifications read once into what they mean. A notification is a (code, value)
// pair, and some codes mean different facts by where they come in a run: class (20) and version
// (21) are the logger's first, then the unit's firmware once the unit's block 2 (25, 22, 23) has
// been read, and the version after the chosen entry (26) is the one read back after programming.
// WorkerEventReader follows that order and gives each notification as a typed event, for the
// history record (the window's texts stay with the presenter). The run reads them here once; its
// event stream carries each typed event beside the pair, so a parent that follows a child run takes
// them from there instead of reading the pairs again.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zol {

struct LoggerClassRead {
  std::uint16_t cls = 0;
  bool operator==(const LoggerClassRead&) const = default;
};
struct LoggerVersionRead {
  std::uint16_t version = 0;
  bool operator==(const LoggerVersionRead&) const = default;
};
struct UnitClassRead { // the unit's update class (block 2)
  std::uint16_t updateClass = 0;
  bool operator==(const UnitClassRead&) const = default;
};
struct UnitPlatformRead {
  std::uint16_t platform = 0;
  bool operator==(const UnitPlatformRead&) const = default;
};
struct UnitPrintRead {
  std::uint16_t print = 0;
  bool operator==(const UnitPrintRead&) const = default;
};
struct FirmwareClassRead { // the class in the unit's firmware block
  std::uint16_t cls = 0;
  bool operator==(const FirmwareClassRead&) const = default;
};
struct FirmwareVersionRead { // the unit's firmware before the update
  std::uint16_t version = 0;
  bool operator==(const FirmwareVersionRead&) const = default;
};
struct EntryChosen {
  std::int32_t index = -1;
  std::string name;
  std::string version; // "%d.%.2d"
  bool operator==(const EntryChosen&) const = default;
};
struct VersionReadBack { // the unit's firmware after programming
  std::uint16_t version = 0;
  bool operator==(const VersionReadBack&) const = default;
};
struct ProgressMade {
  std::int32_t percent = 0;
  bool operator==(const ProgressMade&) const = default;
};
struct RepeatAsked {
  std::int32_t cmd = 0;
  bool operator==(const RepeatAsked&) const = default;
};
struct RunFinished { // notification 0 (code cNT_DONE) or 10 (cNT_ERROR, value the error code)
  std::int32_t code = 0;
  std::int32_t value = 0;
  bool operator==(const RunFinished&) const = default;
};

using WorkerEvent =
    std::variant<LoggerClassRead, LoggerVersionRead, UnitClassRead, UnitPlatformRead, UnitPrintRead, FirmwareClassRead,
                 FirmwareVersionRead, EntryChosen, VersionReadBack, ProgressMade, RepeatAsked, RunFinished>;

class WorkerEventReader {
public:
  // A worker starts (again, after a repeat): the order starts over.
  void Restart() { phase_ = Phase::Logger; }
  // The event of one notification, or none (a text, a class or version outside the order).
  // firmwareIndex: giFirmwareIndex when the notification is handled (for the chosen entry); -1
  // where it is not known (the entry is then not given).
  std::optional<WorkerEvent> Read(std::int32_t code, std::int32_t value, std::int32_t firmwareIndex);

private:
  enum class Phase { Logger, Unit, Firmware, Chosen };
  Phase phase_ = Phase::Logger;
};

} // namespace zol
