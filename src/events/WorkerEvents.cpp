#include "events/WorkerEvents.h"

#include <cstdio>

#include "comm/Notifications.h"
#include "firmware/Catalogue.h"
#include "firmware/Names.h"

namespace zol {

std::optional<WorkerEvent> WorkerEventReader::Read(std::int32_t code, std::int32_t value, std::int32_t firmwareIndex) {
  const auto word = static_cast<std::uint16_t>(value);
  switch (code) {
  case cNT_DONE:
  case cNT_ERROR:
    return RunFinished{code, value};
  case cNT_PROGRESS:
    return ProgressMade{value};
  case cNT_REPEAT:
    return RepeatAsked{value};
  case cNT_CLASS:
    if (phase_ == Phase::Logger) return LoggerClassRead{word};
    if (phase_ == Phase::Unit) {
      // The unit's firmware block starts with its class once block 2 has been read.
      phase_ = Phase::Firmware;
      return FirmwareClassRead{word};
    }
    return std::nullopt;
  case cNT_VERSION:
    if (phase_ == Phase::Logger) return LoggerVersionRead{word};
    if (phase_ == Phase::Firmware) return FirmwareVersionRead{word};
    if (phase_ == Phase::Chosen) return VersionReadBack{word};
    return std::nullopt;
  case cNT_UPDATE_CLASS:
    phase_ = Phase::Unit;
    return UnitClassRead{word};
  case cNT_PLATFORM:
    if (phase_ == Phase::Unit) return UnitPlatformRead{word};
    return std::nullopt;
  case cNT_PRINT:
    if (phase_ == Phase::Unit) return UnitPrintRead{word};
    return std::nullopt;
  case cNT_UPDATE: {
    phase_ = Phase::Chosen;
    if (firmwareIndex < 0 || firmwareIndex > GetFirmwareCount()) return std::nullopt;
    const TBl3FileHeader h = GetFirmwareHeader(firmwareIndex);
    char version[16];
    std::snprintf(version, sizeof version, "%d.%.2d", h.zol_verH, h.zol_verL);
    return EntryChosen{firmwareIndex, ClassCodeToName(h.zol_class, h.zol_print), version};
  }
  default:
    return std::nullopt;
  }
}

} // namespace zol
