#pragma once
// The audit history of --history FILE: after every run one JSON line with what the run found and
// how it ended. RunRecorder collects the values from the notifications in the order the worker
// posts them; AppendHistoryLine adds one finished line to the file.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "events/WorkerEvents.h"
#include "runs/Advice.h"
#include "platform/Result.h"

namespace zol::runs {

inline constexpr const char* cHistorySchema = "zol-ke-update-history/1";

// What one run reached. Values the run did not reach stay empty (null in the file).
struct RunRecord {
  std::string port;
  std::string start; // ISO 8601 with zone
  std::string end;
  std::optional<std::uint16_t> loggerClass;
  std::optional<std::uint16_t> loggerVersion;
  std::optional<std::uint16_t> unitClass; // update class of the communication unit
  std::optional<std::uint16_t> platform;
  std::optional<std::uint16_t> print;
  std::optional<std::uint16_t> firmwareVersionBefore;
  std::optional<EntryChosen> entry; // the chosen firmware entry
  std::optional<std::uint16_t> versionReadBack;
  std::optional<std::int32_t> resultCode; // 0 success, else the error code of the failed run
  std::optional<std::string> resultText;
  std::optional<int> exitStatus;
  std::string advice;                  // what happened, the unit's state, what to do (runs/Advice.h)
  std::string operatorName;            // the login name of the user who ran it
  std::string host;                    // the computer's name
  std::string updaterVersion;          // the release of the updater that ran it
  std::string trace;                   // the file with the trace of the run's line (--trace); empty: none
  std::string traceError;              // why the run has no trace although one was asked for; empty: none
  std::optional<RunStage> stage;       // how far the run got, as the line showed it
  bool unplugged = false;              // the logger's port went away during the run
  std::vector<std::string> toolErrors; // a BLE unit's DFU tool's "Error: ..." lines, in order
};

// A version word as "%d.%.2d" (major in the high byte).
std::string VersionText(std::uint16_t word);

// Keeps what the typed events of a run (WorkerEvents.h) found. The run itself gives it its
// notifications, read here into typed events; a parent that follows a child run gives it the typed
// events of the child's stream (OnEvent).
class RunRecorder {
public:
  // The record starts with the user's login name, the computer's name and this build's release.
  RunRecorder(std::string port, std::string startTime);

  // A worker starts (again, after a repeat): what the earlier attempt found is dropped.
  void OnWorkerStart();
  // firmwareIndex: giFirmwareIndex as the front end sees it while handling the notification.
  // Returns the typed event read from it, if any (already taken into the record).
  std::optional<WorkerEvent> OnNotification(std::int32_t code, std::int32_t value, std::int32_t firmwareIndex);
  void OnEvent(const WorkerEvent& event);
  // The final result; code is the error code (0 for success); advice the technician's sentence.
  void Finish(std::int32_t resultCode, const std::string& text, int exitStatus, std::string endTime,
              std::string advice = {});

  // The run's line is traced into this file (empty: no trace, for the reason in error, if any).
  void SetTrace(std::string path, std::string error = {}) {
    record_.trace = std::move(path);
    record_.traceError = std::move(error);
  }
  // How far the run got, whether its port went away, and what its DFU tool reported.
  void SetEnd(RunStage stage, bool unplugged, std::vector<std::string> toolErrors) {
    record_.stage = stage;
    record_.unplugged = unplugged;
    record_.toolErrors = std::move(toolErrors);
  }

  const RunRecord& Record() const { return record_; }

private:
  RunRecord record_;
  WorkerEventReader reader_;
};

// The record as one JSON object (every field present; null where not reached), its texts as
// RecordTexts writes them.
nlohmann::json HistoryJson(const RunRecord& record);

// Makes sure the history file can be appended to, creating it (mode 0600) when missing.
Status PrepareHistoryFile(const std::string& path);

// Appends line (a newline is added) with a single write on a file opened for appending, created
// with mode 0600, under an exclusive lock of the file, so concurrent runs never interleave. When the
// write fails or is short (a full disk), the file is cut back to its size before the write, so no
// half record is left for the next one to be glued to.
Status AppendHistoryLine(const std::string& path, const std::string& line);

} // namespace zol::runs
