#pragma once
// TKECommThread: the update job. Identifies the logger and its communication unit, picks the
// catalogue entry that fits the unit, programs it (WLAN over the KE link here; BLE through the DFU
// tool), waits for the unit to restart and reads its identity back to confirm the new version.
//
// The KE link is the framed protocol spoken to the unit while the logger relays the line
// (transparent mode, 57600 baud); frames are built and checked by ke/KeFrame.h, and the received
// bytes are cut into frames by ke/KeReceiver.h. The link here adds the port, the clock and cancel.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/CommThread.h"
#include "firmware/Catalogue.h"
#include "ke/KeReceiver.h"

namespace zol {

class OutFilter; // line filter over the DFU tool's output (BLE path)

// Logger classes that can be updated, with the lowest logger version accepted for each.
struct SupportedLogger {
  std::uint16_t loggerClass;
  std::uint16_t lowestVersion;
};
inline constexpr SupportedLogger cSupportedLoggers[] = {
    {26135, 0x0200},
    {26145, 0x0108},
    {26150, 0x0150},
};
inline constexpr std::uint16_t cFirstUpdateClass = 26153;
inline constexpr std::uint16_t cLastUpdateClass = 26156;

inline constexpr std::uint32_t cKeBaud = 57600;
inline constexpr std::uint32_t cKeRxTimeoutMs = 10000;
inline constexpr std::uint32_t cWlanSettlingSeconds = 25;
inline constexpr std::uint32_t cBleSettlingSeconds = 8;
inline constexpr std::uint32_t cWlanBlockSize = 1024;

// KE command bytes of the WLAN programming.
inline constexpr std::uint8_t cKeCmdWlanBegin = 0x0C;
inline constexpr std::uint8_t cKeCmdWlanEnd = 0x0D;
inline constexpr std::uint8_t cKeCmdWlanData = 0x0E;
// Status byte of a KE answer.
inline constexpr std::uint8_t cKeStatusOk = 10;
inline constexpr std::uint8_t cKeStatusState11 = 11;

class TKECommThread : public TCommThread {
public:
  TKECommThread(INotificationTarget& hWindow, std::int32_t cmd, std::string sPort, const WorkerEnv& env);
  ~TKECommThread() override;

  // --- Programming paths ---
  // One row per bootloader kind that the worker programs: the member that programs a catalogue
  // entry of that kind (called with the port open at 9600 baud and the logger in command mode) and
  // how long the unit takes to restart after it.
  struct ProgrammingPath {
    BootloaderKind kind;
    void (TKECommThread::*program)(int index);
    std::uint32_t settlingSeconds;
  };
  // The row for the header's bootloader kind; null for a kind that no path programs (such an entry
  // fits no unit).
  static const ProgrammingPath* FindProgrammingPath(const TBl3FileHeader& header);

protected:
  void DoExecute() override;

  // --- KE link ---
  // Completes the frame whose payload stands in FTxBuffer (offset 3 long, 2 short) and writes it
  // with one write; raises EZol 11 on a failed or short write; then pauses 5 ms.
  void SendFrame(std::uint8_t byte0, std::uint16_t payloadLength);
  void SendTypedFrame(std::uint8_t type, std::uint16_t payloadLength);
  // Starts the 10 000 ms receive wait that the following ReceiveFrame calls measure against.
  void StartRxTimeout();
  // Receives one complete frame with a matching checksum into FRxBuffer from offset 0 (length in
  // FRxLength); raises EZol 20, 100, 101.
  void ReceiveFrame();
  // Waits for the unit's power-on frame, reports it and acknowledges it; raises 100, 101, 102, 11, 20.
  void WaitPowerOn();
  // Sends the long frame whose payload stands in FTxBuffer from offset 3 and waits for the long
  // answer frame; accepts only status 10. Raises 100, 101, 103, 104, 11, 20.
  void KeCommand(std::uint16_t payloadLength);

  // Tells the front end (WorkerEnv::onWait, when set) of a wait of ms about to begin.
  void AnnounceWait(WaitKind what, std::uint32_t ms);
  // Tells the front end (WorkerEnv::onTransfer, when set) once that the image's first byte goes on
  // the line now.
  void AnnounceTransfer();

  // --- Programming paths ---
  // Switches the logger into transparent mode towards the unit: logger command 2 with 0x30, with
  // answer, still at 9600 baud. Raises EZol as SendCommand does.
  void EnterTransparentMode();

  // --- WLAN programming ---
  void ProgramWlan(int index);
  void WlanBegin(std::uint32_t imageSize, std::uint32_t packedSize);
  void WlanData(std::uint32_t offset, std::span<const std::uint8_t> block);
  void WlanEnd();

  // --- BLE programming (through the DFU tool) ---
  void ProgramBle(int index);
  // Writes the resource of that name (letter case ignored) into a new file; false when the
  // updater has no such resource, an exception when the file cannot be written.
  virtual bool SaveResourceToFile(const std::string& name, const std::filesystem::path& fileName);
  // Runs the console program of argv with its output on a pipe, with tempFolder as its temporary
  // folder, and routes the output through fOutFilter; raises an ordinary failure "Error %X: %s"
  // when it cannot be started or runs longer than FMaxExecTimeMs (it is then killed). Notes in
  // FBleToolFailed whether the program reported a failure.
  bool RunConsoleApp(const std::vector<std::filesystem::path>& argv, bool visible,
                     const std::filesystem::path& tempFolder);
  void ConsoleAppWork(std::string_view bytes);
  void ConsoleAppComplete();
  void OutFilterLineEnd(const std::string& line);

  // Longest run of the DFU tool before it is killed.
  std::uint32_t FMaxExecTimeMs = 60000;

  std::int32_t FRxPos = 0;
  std::int32_t FRxLength = 0;
  std::int32_t FRxDataLength = 0;
  std::uint32_t FRxTimeout = 0;
  OutFilter* fOutFilter = nullptr; // set only while the DFU tool runs
  // True unless the DFU tool of this run ended with status 0 and printed no "Error: " line. The
  // read-back after a BLE update then cannot turn the run into a success.
  bool FBleToolFailed = false;
  bool FTransferAnnounced = false; // AnnounceTransfer was called in this attempt

  // Appends text to the slot, then posts cNT_TEXT with value.
  void PostText(TextQueue& slot, std::int32_t value, std::string text);

private:
  // Reads up to count bytes into FRxBuffer at FRxPos; returns how many came (0 for a failed read,
  // after a pause as long as a read's time-out).
  std::size_t ReadIntoRx(std::size_t count);
  // Copies the receiver's state into FRxPos, FRxLength and FRxDataLength and, for a complete frame,
  // the frame into FRxBuffer (true); raises EZol 101 for a failed frame.
  bool TakeReceived(const KeRxResult& received);

  // Decodes what ReceiveFrame reads; FRxPos, FRxLength and FRxDataLength follow its state.
  KeReceiver FReceiver;
};

// Class reference for the front ends: gCommThreadClass = &MakeKECommThread.
std::unique_ptr<TCommThread> MakeKECommThread(INotificationTarget& target, std::int32_t cmd, const std::string& port,
                                              const WorkerEnv& env);

} // namespace zol
