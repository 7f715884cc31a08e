// The update procedure: identify the logger and its communication unit, select the fitting
// catalogue entry, program it, let the unit restart, and confirm the new version.
#include "ke/KECommThread.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "comm/ByteUtils.h"
#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "firmware/Catalogue.h"
#include "firmware/Names.h"

namespace zol {
namespace {

constexpr std::uint32_t cStartupPauseMs = 2000;
constexpr std::uint8_t cLoggerCmdIdentity = 1;
constexpr std::uint8_t cLoggerCmdUnitInfo = 3;
constexpr std::uint8_t cUnitSelector = 0x30; // first data byte of every command about the unit

// Unit information blocks answer with three words, each low byte first, in bytes 1..6.
std::uint16_t BlockWord(const std::array<std::uint8_t, cCommBufferSize>& rx, int field) {
  const auto at = static_cast<std::size_t>(1 + 2 * field);
  return BytesToWord(rx[at + 1], rx[at]);
}

bool LoggerSupported(std::uint16_t loggerClass, std::uint16_t loggerVersion) {
  return std::any_of(std::begin(cSupportedLoggers), std::end(cSupportedLoggers), [&](const SupportedLogger& s) {
    return s.loggerClass == loggerClass && loggerVersion >= s.lowestVersion;
  });
}

bool EntryFits(const TBl3FileHeader& h, std::uint16_t updateClass, std::uint16_t platform, std::uint16_t print) {
  return (!gbCompareClass.load() || updateClass == h.zol_class) && platform == h.zol_platform && print == h.zol_print &&
         TKECommThread::FindProgrammingPath(h) != nullptr;
}

std::uint16_t VersionWord(const TBl3FileHeader& h) {
  return static_cast<std::uint16_t>((h.zol_verH & 0xFFu) * 256u + (h.zol_verL & 0xFFu));
}

// The firmware the unit runs before this run programs it: blocks 0 and 1, print and platform read
// through the same checks as the unit's hardware codes that the catalogue search compares.
struct RunningFirmware {
  std::uint16_t zolClass = 0;
  std::uint16_t version = 0;
  std::uint16_t print = 0;
  std::uint16_t platform = 0;
};

// The result code that leaves the unit alone instead of programming the entry: up to date when it
// runs exactly the entry's firmware, newer when it runs a higher version of the same firmware (the
// entry's class, platform and print); none when the entry is to be programmed.
std::optional<std::int32_t> LeaveAloneCode(const RunningFirmware& running, const TBl3FileHeader& entry) {
  const bool sameFirmware =
      running.zolClass == entry.zol_class && running.platform == entry.zol_platform && running.print == entry.zol_print;
  if (!sameFirmware) return std::nullopt;
  if (running.version == VersionWord(entry)) return cEX_UP_TO_DATE;
  if (running.version > VersionWord(entry)) return cEX_NEWER;
  return std::nullopt;
}

} // namespace

TKECommThread::TKECommThread(INotificationTarget& hWindow, std::int32_t cmd, std::string sPort, const WorkerEnv& env)
    : TCommThread(hWindow, cmd, std::move(sPort), env) {}

TKECommThread::~TKECommThread() = default;

void TKECommThread::DoExecute() {
  AnnounceWait(WaitKind::Start, cStartupPauseMs);
  SleepMs(cStartupPauseMs);

  // Logger identity: class and version, high byte first.
  SendCommand(true, cLoggerCmdIdentity);
  const std::uint16_t loggerClass = BytesToWord(FRxBuffer[2], FRxBuffer[3]);
  const std::uint16_t loggerVersion = BytesToWord(FRxBuffer[4], FRxBuffer[5]);
  Post(cNT_CLASS, loggerClass);
  Post(cNT_VERSION, loggerVersion);
  if (!LoggerSupported(loggerClass, loggerVersion)) {
    throw EZol(cEX_NO_UPDATE);
  }

  // The unit: update class, platform, print (block 2).
  SendCommand(true, cLoggerCmdUnitInfo, cUnitSelector, 2);
  const std::uint16_t updateClass = BlockWord(FRxBuffer, 0);
  const std::uint16_t platform = CheckPlatformCode(BlockWord(FRxBuffer, 1));
  const std::uint16_t print = CheckPrintCode(BlockWord(FRxBuffer, 2));
  Post(cNT_UPDATE_CLASS, updateClass);
  Post(cNT_PLATFORM, platform);
  Post(cNT_PRINT, print);
  if (updateClass < cFirstUpdateClass || updateClass > cLastUpdateClass) {
    throw EZol(cEX_NO_IMAGE);
  }

  // The unit's current firmware (blocks 0 and 1): reported, and compared with the chosen entry
  // when the front end asked to leave an up-to-date unit alone.
  RunningFirmware running;
  SendCommand(true, cLoggerCmdUnitInfo, cUnitSelector, 0);
  running.zolClass = BlockWord(FRxBuffer, 0);
  running.version = BlockWord(FRxBuffer, 1);
  running.print = CheckPrintCode(BlockWord(FRxBuffer, 2));
  Post(cNT_CLASS, running.zolClass);
  Post(cNT_VERSION, running.version);
  Post(cNT_PRINT, running.print);
  SendCommand(true, cLoggerCmdUnitInfo, cUnitSelector, 1);
  running.platform = CheckPlatformCode(BlockWord(FRxBuffer, 0));
  Post(cNT_PLATFORM, running.platform);

  // Selection: entry 0 alone when the front end preselected the header file, else the built-ins.
  const bool headerFileOnly = giFirmwareIndex.load() == 0;
  const int first = headerFileOnly ? 0 : 1;
  const int last = headerFileOnly ? 0 : GetFirmwareCount();
  giFirmwareIndex = -1;
  for (int index = first; index <= last; ++index) {
    Post(cNT_CHECK, index);
    if (EntryFits(GetFirmwareHeader(index), updateClass, platform, print)) {
      giFirmwareIndex = index;
      break;
    }
  }
  const int chosen = giFirmwareIndex.load();
  if (chosen == -1) {
    throw EZol(cEX_NO_IMAGE);
  }
  if (gbReadInfoOnly.load()) {
    throw EZol(cEX_INFO_ONLY);
  }
  Post(cNT_UPDATE, FCmd);

  const TBl3FileHeader entry = GetFirmwareHeader(chosen);
  if (FEnv.skipUpToDate) {
    if (const auto code = LeaveAloneCode(running, entry)) throw EZol(*code);
  }
  const ProgrammingPath* path = FindProgrammingPath(entry);
  if (path == nullptr) {
    throw EZol(cEX_NO_IMAGE); // cannot happen: the selection takes only kinds that a path programs
  }
  (this->*path->program)(chosen);
  const std::uint32_t settlingSeconds = path->settlingSeconds;

  // Let the unit restart; cancel is honoured before every second.
  AnnounceWait(WaitKind::Restart, settlingSeconds * 1000);
  for (std::uint32_t s = 0; s < settlingSeconds; ++s) {
    if (gbCancel.load()) {
      throw EZol(cEX_CANCEL);
    }
    SleepMs(1000);
  }

  // Read back the unit's firmware and confirm the chosen entry runs now.
  ReopenPort(cLoggerBaud);
  SendCommand(true, cLoggerCmdUnitInfo, cUnitSelector, 0);
  const std::uint16_t newClass = BlockWord(FRxBuffer, 0);
  const std::uint16_t newVersion = BlockWord(FRxBuffer, 1);
  Post(cNT_CLASS, newClass);
  Post(cNT_VERSION, newVersion);
  // A DFU tool that reported a failure fails the run even when the unit shows the chosen version:
  // that version may have been there before, or come from someone else.
  const bool toolFailed = IsKind(entry, BootloaderKind::Ble) && FBleToolFailed;
  if (toolFailed || newClass != entry.zol_class || newVersion != VersionWord(entry)) {
    throw EZol(cEX_NOT_SUCCESSFUL);
  }
}

void TKECommThread::PostText(TextQueue& slot, std::int32_t value, std::string text) {
  slot.Append(std::move(text));
  Post(cNT_TEXT, value);
}

void TKECommThread::AnnounceWait(WaitKind what, std::uint32_t ms) {
  if (FEnv.onWait) FEnv.onWait(what, std::chrono::milliseconds(ms));
}

void TKECommThread::AnnounceTransfer() {
  if (FTransferAnnounced) return;
  FTransferAnnounced = true;
  if (FEnv.onTransfer) FEnv.onTransfer();
}

std::unique_ptr<TCommThread> MakeKECommThread(INotificationTarget& target, std::int32_t cmd, const std::string& port,
                                              const WorkerEnv& env) {
  return std::make_unique<TKECommThread>(target, cmd, port, env);
}

} // namespace zol
