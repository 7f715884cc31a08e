#pragma once
// What an ended run is, decided in one place for every front (the command line, batch, station,
// the bench window) and the history: per result code its name, the class of the outcome, the exit
// status of the command line, and the technician's sentence for each stage the run reached
// (AdviceFor, runs/Advice.h). No front decides from a bare number or from an exit status.
#include <optional>
#include <span>
#include <string>

#include "runs/Advice.h"

namespace zol::runs {

enum class OutcomeClass {
  Succeeded, // updated and confirmed; for an inventory (--read-info-only) also "info read only"
  UpToDate,  // the unit already ran the firmware it would get: not programmed
  Newer,     // the unit runs a newer version of the same firmware: not programmed
  Failed,
  Cancelled,
  Unplugged, // failed, and the logger's port went away during the run
};

// Result codes besides the worker's error codes: 0 is success, cForeignFailureCode (Advice.h) an
// unexpected failure (error code 0), and the command line's own codes for a unit it left alone.
inline constexpr int cResultSuccess = 0;
inline constexpr int cResultUpToDate = 71;
inline constexpr int cResultNewer = 72;

// How a run ended, as its front knows it.
struct RunEnd {
  std::optional<int> resultCode = {}; // none: the run's program ended without a result (it died)
  RunStage stage = RunStage::BeforeUnit;
  bool unplugged = false;    // the port went away during the run
  bool readInfoOnly = false; // an inventory: "info read only" (70) is its success
  std::string detail = {};   // code 10: the reason the port was refused ("in use by minicom (pid 4711)")
};

struct Outcome {
  OutcomeClass kind = OutcomeClass::Failed;
  // The command line's exit status for it: 0 for success and for a unit left alone (71, 72), the
  // error code otherwise, 1 for an unexpected failure, a code outside 1..255 and a run without a
  // result.
  int exitStatus = 1;
  std::string advice; // never empty
};

Outcome ClassifyEnd(const RunEnd& end);

// "cNT_DONE", "cEX_KE_TIMEOUT", ...; "unknown" for a code the table does not know.
const char* ResultName(int code);
// Every result code the table has a row of its own for, in ascending order.
std::span<const int> KnownResultCodes();

} // namespace zol::runs
