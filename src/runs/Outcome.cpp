/*
 * Turns the way a run ended into an outcome class, an exit status and a sentence of advice, by
 * looking its result code up in one constant table. ClassifyEnd takes class and status from the
 * row, lets an inventory or a lost port override the class, and gets the sentence from AdviceFor,
 * which picks the row's text for the stage reached. A run without a code, or with a code that has
 * no row, gets a general sentence that StateFor completes by stage. The list of known codes is
 * derived from the same table at compile time, so a new row is the only change a new code needs
 * here.
 */
#include "runs/Outcome.h"

#include <array>

namespace zol::runs {

namespace {

// One row per result code: its name, its class, the command line's exit status, and one sentence
// per stage (a code whose meaning does not depend on the stage repeats it).
struct OutcomeRow {
  // The key of the row. Find stops at the first match, so a second row with the same code would
  // never be used, yet SortedCodes would list the code twice.
  int code;
  const char* name;
  // The class before ClassifyEnd looks at the rest of the run's end: an inventory turns code 70
  // into Succeeded, and a lost port turns Failed into Unplugged.
  OutcomeClass kind;
  // Not simply the code again: 71 and 72 exit with 0 because a unit left alone is no error, and
  // cForeignFailureCode exits with 1.
  int exitStatus;
  // The three sentences tell the technician what the unit holds now, so text must not be copied
  // carelessly from one stage to another: before the unit nothing was written, during the transfer
  // the firmware may be incomplete, and at read-back it was sent but not confirmed.
  const char* beforeUnit;
  const char* transfer;
  const char* readBack;
};

constexpr const char* cDone = "The update is complete: the unit runs the new firmware and reported its version back. "
                              "Nothing more to do: the logger can be disconnected.";
constexpr const char* cNoUpdate =
    "This logger (its type or version) has no update here. Nothing was written: this updater cannot update it.";
constexpr const char* cInfoOnly =
    "Logger and unit were only read. Nothing was written: run without --read-info-only to update the unit.";
constexpr const char* cUpToDate =
    "The unit already runs this firmware. Nothing was written: nothing to do, the logger can be disconnected.";
constexpr const char* cNewer =
    "The unit runs a newer version of this firmware than this updater carries. Nothing was written: nothing to do, "
    "the logger can be disconnected; to install the older version anyway, update it without skipping (the station's "
    "--reprogram, the bench window's check box).";
// Code 47 uses this for its two later stages; its sentence for the first stage also names a
// differing update ID as a possible cause.
constexpr const char* cNoImageSent =
    "The chosen firmware cannot be sent to this unit. Nothing was written: this updater cannot update it.";

// The unit was switched over to be programmed but never started its programming mode: nothing of
// the image went on the line.
constexpr const char* cNoModeTimeout =
    "The unit did not start its programming mode (it did not answer). Nothing was written: it still runs its old "
    "firmware. Unplug the logger, plug it in again and update again; if it happens again, the unit needs service.";
// For code 101 before the transfer. The advice is the same as for the timeout of code 100 and the
// missing start-up message of code 102; only the cause in brackets differs.
constexpr const char* cNoModeGarbled =
    "The unit did not start its programming mode (its answers were garbled). Nothing was written: it still runs its "
    "old firmware. Unplug the logger, plug it in again and update again; if it happens again, the unit needs service.";
constexpr const char* cNoModePowerOn =
    "The unit did not start its programming mode (no start-up message). Nothing was written: it still runs its old "
    "firmware. Unplug the logger, plug it in again and update again; if it happens again, the unit needs service.";

// The array deduces its length from the rows, and cCodes takes its length from cRows.size(), so no
// count has to be kept in step. The order of the rows does not matter either: Find compares each
// code in turn and SortedCodes sorts its own copy.
constexpr std::array cRows{
    OutcomeRow{cResultSuccess, "cNT_DONE", OutcomeClass::Succeeded, 0, cDone, cDone, cDone},
    OutcomeRow{10, "cEX_PORT", OutcomeClass::Failed, 10,
               "The serial port could not be opened. Nothing was written: check the port name and that no other "
               "program uses it, then update again.",
               "The serial port could not be opened again while the unit was being programmed. Its firmware may be "
               "incomplete: keep the logger connected, check the port and update it again.",
               "The serial port could not be opened again for the read-back after programming. The new firmware was "
               "sent but not confirmed: keep the logger connected and update again to check the unit."},
    OutcomeRow{11, "cEX_PORT_IO", OutcomeClass::Failed, 11,
               "Reading or writing the serial port failed. Nothing was written: check the USB cable and the adapter, "
               "then update again.",
               "Reading or writing the serial port failed while the image was being sent. Its firmware may be "
               "incomplete: keep the logger connected, check the USB cable and update it again.",
               "Reading or writing the serial port failed after the image was sent. The new firmware was sent but not "
               "confirmed: check the USB cable and update again to check the unit."},
    OutcomeRow{20, "cEX_CANCEL", OutcomeClass::Cancelled, 20,
               "The run was cancelled before the unit was programmed. Nothing was written: update again when ready.",
               "The run was cancelled while the image was being sent. Its firmware may be incomplete: keep the logger "
               "connected and update it again.",
               "The run was cancelled while the unit restarted after programming. The new firmware was sent but not "
               "confirmed: update again to check the unit."},
    OutcomeRow{30, "cEX_RETRY", OutcomeClass::Failed, 30,
               "The logger did not answer. Nothing was written: check the cable and that the logger is switched on, "
               "then update again.",
               "The logger stopped answering while the unit was being programmed. Its firmware may be incomplete: keep "
               "the logger connected, check the cable and update it again.",
               "The logger did not answer after the unit was programmed. The new firmware was sent but not confirmed: "
               "check the cable and update again to check the unit."},
    OutcomeRow{40, "cEX_NO_UPDATE", OutcomeClass::Failed, 40, cNoUpdate, cNoUpdate, cNoUpdate},
    OutcomeRow{41, "cEX_LOGGER_NOT_READY", OutcomeClass::Failed, 41,
               "The logger reported that it is not ready. Nothing was written: let it finish what it is doing (a "
               "measurement, a read-out), then update again.",
               "The logger reported that it is not ready while the unit was being programmed. Its firmware may be "
               "incomplete: keep the logger connected and update it again once it is ready.",
               "The logger reported that it is not ready after the unit was programmed. The new firmware was sent but "
               "not confirmed: update again in a moment to check the unit."},
    // A BLE unit's DFU tool that failed before its first data object left the unit as it was.
    OutcomeRow{45, "cEX_NOT_SUCCESSFUL", OutcomeClass::Failed, 45,
               "The unit was not programmed: its programming stopped before any of the image was sent. Nothing was "
               "written: it still runs its old firmware. Unplug the logger, plug it in again and update again; if it "
               "happens again, the unit needs service.",
               "The unit was not programmed completely. Its firmware may be incomplete: keep the logger connected and "
               "update it again; if it fails again, the unit needs service.",
               "The unit restarted but does not report the new version. The update did not take: keep the logger "
               "connected and update it again; if it fails again, the unit needs service."},
    OutcomeRow{47, "cEX_NO_IMAGE", OutcomeClass::Failed, 47,
               "There is no firmware here for this unit (or it has another update ID). Nothing was written: this "
               "updater cannot update it.",
               cNoImageSent, cNoImageSent},
    OutcomeRow{70, "cEX_INFO_ONLY", OutcomeClass::Failed, 70, cInfoOnly, cInfoOnly, cInfoOnly},
    OutcomeRow{cResultUpToDate, "cEX_UP_TO_DATE", OutcomeClass::UpToDate, 0, cUpToDate, cUpToDate, cUpToDate},
    OutcomeRow{cResultNewer, "cEX_NEWER", OutcomeClass::Newer, 0, cNewer, cNewer, cNewer},
    OutcomeRow{100, "cEX_KE_TIMEOUT", OutcomeClass::Failed, 100, cNoModeTimeout,
               "The unit stopped answering while the image was being sent. Its firmware may be incomplete: keep the "
               "logger connected and update it again.",
               "The unit stopped answering after the image was sent. The new firmware was sent but not confirmed: keep "
               "the logger connected and update again to check the unit."},
    OutcomeRow{101, "cEX_KE_CRC", OutcomeClass::Failed, 101, cNoModeGarbled,
               "The unit's answers were garbled (checksum errors) while the image was being sent. Its firmware may be "
               "incomplete: keep the logger connected, check the cable and update it again.",
               "The unit's answers were garbled (checksum errors) after the image was sent. The new firmware was sent "
               "but not confirmed: check the cable and update again to check the unit."},
    OutcomeRow{102, "cEX_KE_POR", OutcomeClass::Failed, 102, cNoModePowerOn,
               "The unit did not send its start-up message when programming began. Its firmware may be incomplete: "
               "keep the logger connected, switch it off and on and update it again.",
               "The unit did not send its start-up message after the image was sent. The new firmware was sent but not "
               "confirmed: switch the logger off and on and update again to check the unit."},
    OutcomeRow{103, "cEX_KE_STATE11", OutcomeClass::Failed, 103,
               "The unit refused a command. Nothing was written: switch the logger off and on, then update again.",
               "The unit refused a programming command while the image was being sent. Its firmware may be "
               "incomplete: keep the logger connected and update it again; if it fails again, the unit needs service.",
               "The unit refused a command after the image was sent. The new firmware was sent but not confirmed: "
               "update again to check the unit."},
    OutcomeRow{104, "cEX_KE_STATE", OutcomeClass::Failed, 104,
               "The unit gave an unexpected answer. Nothing was written: switch the logger off and on, then update "
               "again.",
               "The unit gave an unexpected answer while the image was being sent. Its firmware may be incomplete: "
               "keep the logger connected and update it again; if it fails again, the unit needs service.",
               "The unit gave an unexpected answer after the image was sent. The new firmware was sent but not "
               "confirmed: update again to check the unit."},
    OutcomeRow{cForeignFailureCode, "cEX_OTHER", OutcomeClass::Failed, 1,
               "An unexpected error ended the run before the unit was programmed. Nothing was written: update again; "
               "if it happens again, keep the report for service.",
               "An unexpected error ended the run while the image was being sent. Its firmware may be incomplete: keep "
               "the logger connected and update it again.",
               "An unexpected error ended the run after the image was sent. The new firmware was sent but not "
               "confirmed: keep the logger connected and update again to check the unit."},
};

// Copies the codes out of the rows and sorts the copy while compiling, so that KnownResultCodes
// can promise ascending order whatever the order of the table.
constexpr std::array<int, cRows.size()> SortedCodes() {
  std::array<int, cRows.size()> codes{};
  for (std::size_t i = 0; i < cRows.size(); ++i) codes[i] = cRows[i].code;
  // Insertion sort: before each pass the codes in front of i are already in order, and the code at
  // i is swapped forward until its left neighbour is no larger. With 10, 20, 11 the last pass
  // swaps 11 with 20, then stops at 10 and leaves 10, 11, 20.
  for (std::size_t i = 1; i < codes.size(); ++i)
    for (std::size_t j = i; j > 0 && codes[j - 1] > codes[j]; --j) {
      const int t = codes[j];
      codes[j] = codes[j - 1];
      codes[j - 1] = t;
    }
  return codes;
}
// Lives as long as the program, which is what lets KnownResultCodes hand out a span to it instead
// of a copy.
constexpr auto cCodes = SortedCodes();

// Gives a pointer into the constant table, valid for the whole run of the program, or nullptr for
// a code without a row. Callers have to test for nullptr, since a worker may report a code that is
// not listed.
const OutcomeRow* Find(int code) {
  for (const OutcomeRow& row : cRows)
    if (row.code == code) return &row;
  return nullptr;
}

// Chooses the row's sentence for the stage. BeforeUnit leaves the switch and shares the final
// return, so a stage value outside the three named ones also gets a sentence and not an undefined
// result.
const char* Pick(const OutcomeRow& row, RunStage stage) {
  switch (stage) {
  case RunStage::Transfer:
    return row.transfer;
  case RunStage::ReadBack:
    return row.readBack;
  case RunStage::BeforeUnit:
    break;
  }
  return row.beforeUnit;
}

// What the unit is left in, by stage, for the general sentences (unknown codes, a program that died).
const char* StateFor(RunStage stage) {
  // Each text starts with a space because AdviceFor appends it directly after a full stop.
  switch (stage) {
  case RunStage::Transfer:
    return " Its firmware may be incomplete: keep the logger connected and update it again.";
  case RunStage::ReadBack:
    return " The new firmware was sent but not confirmed: keep the logger connected and update again to check the "
           "unit.";
  case RunStage::BeforeUnit:
    break;
  }
  return " Nothing was written: update again; if it happens again, keep the report for service.";
}

// A run whose port went away: the logger has to be plugged in again, whatever the code said.
const char* UnpluggedAdvice(RunStage stage) {
  // Used in place of the table's sentence, because advice such as checking the cable or the port
  // name does not help while the logger is not plugged in. The stage still matters, as it decides
  // whether the unit may hold an incomplete image.
  switch (stage) {
  case RunStage::Transfer:
    return "The logger was unplugged while the image was being sent. Its firmware may be incomplete: plug the logger "
           "in again and update it again.";
  case RunStage::ReadBack:
    return "The logger was unplugged after the image was sent. The new firmware was not confirmed: plug the logger in "
           "again and update it again to check the unit.";
  case RunStage::BeforeUnit:
    break;
  }
  return "The logger was unplugged before the unit was programmed. Nothing was written: plug the logger in again and "
         "update it again.";
}

} // namespace

// Builds the sentence from the most specific knowledge to the least: no result at all, a refused
// port with its reason, a row of the table, and last a code without a row. Every path returns
// text, which keeps the promise that an outcome's advice is never empty.
std::string AdviceFor(std::optional<int> resultCode, RunStage stage, const std::string& detail) {
  if (!resultCode) {
    // Fills in when the run died. For Transfer the result begins "The updater's run ended without
    // a result while the image was being sent. Its firmware may be incomplete", the second part
    // coming from StateFor.
    const char* when = stage == RunStage::BeforeUnit ? "before the unit was programmed"
                       : stage == RunStage::Transfer ? "while the image was being sent"
                                                     : "after the image was sent";
    return std::string("The updater's run ended without a result ") + when + "." + StateFor(stage);
  }
  // Has to come before the table lookup, because code 10 has a row and its fixed sentence would
  // otherwise win and lose the reason. With the detail "in use by minicom (pid 4711)" the text
  // reads "could not be opened (in use by minicom (pid 4711))". In the later stages the detail is
  // ignored, since this sentence says that nothing was written.
  if (*resultCode == 10 && !detail.empty() && stage == RunStage::BeforeUnit)
    return "The serial port could not be opened (" + detail +
           "). Nothing was written: free the port or check its name, then update again.";
  if (const OutcomeRow* row = Find(*resultCode)) return Pick(*row, stage);
  // Names the bare number, as there is no better text for it, and still tells by stage what state
  // the unit is in.
  return "The run failed with error code " + std::to_string(*resultCode) + "." + StateFor(stage);
}

// Works in a fixed order: the class and status from the table, then the inventory exception, then
// the lost port, and last the sentence. The two exceptions depend on the class set before them, so
// they cannot be swapped.
Outcome ClassifyEnd(const RunEnd& end) {
  Outcome outcome;
  // Without a code there is no row to ask, so the class rests on the port alone and the exit
  // status is 1 in both cases.
  if (!end.resultCode) {
    outcome.kind = end.unplugged ? OutcomeClass::Unplugged : OutcomeClass::Failed;
    outcome.exitStatus = 1;
    outcome.advice = end.unplugged ? UnpluggedAdvice(end.stage) : AdviceFor(std::nullopt, end.stage);
    return outcome;
  }
  const int code = *end.resultCode;
  const OutcomeRow* row = Find(code);
  outcome.kind = row != nullptr ? row->kind : OutcomeClass::Failed;
  // A code without a row is passed on as exit status only within 1 to 255: 55 would stay 55, while
  // 300 or a negative code becomes 1. POSIX systems keep just the low eight bits of an exit
  // status, so 256 passed on unchanged would arrive as 0 and look like success.
  outcome.exitStatus = row != nullptr ? row->exitStatus : code >= 1 && code <= 255 ? code : 1;
  // An inventory asked for reading only, so code 70 is what it wanted. Only the class changes; the
  // exit status stays 70 and the sentence is still that of the row. Being ahead of the check for a
  // lost port, this also keeps a finished inventory Succeeded when the logger is pulled
  // afterwards.
  if (end.readInfoOnly && code == 70) outcome.kind = OutcomeClass::Succeeded;
  // Only a failure is blamed on the lost port. A run that succeeded, was cancelled or left the
  // unit alone keeps its class, even if the port is gone by the end. The exit status is kept as
  // well: code 30 with the port gone gives Unplugged with status 30.
  if (outcome.kind == OutcomeClass::Failed && end.unplugged) {
    outcome.kind = OutcomeClass::Unplugged;
    outcome.advice = UnpluggedAdvice(end.stage);
    return outcome;
  }
  outcome.advice = AdviceFor(code, end.stage, end.detail);
  return outcome;
}

// The text is a string literal in either case, so the caller may keep the pointer and must not
// free it.
const char* ResultName(int code) {
  const OutcomeRow* row = Find(code);
  return row != nullptr ? row->name : "unknown";
}

// A view of cCodes; nothing is copied or allocated.
std::span<const int> KnownResultCodes() { return cCodes; }

} // namespace zol::runs
