#include "runs/Advice.h"

#include <array>

namespace zol::runs {

namespace {

// One sentence per stage; a code whose meaning does not depend on the stage repeats it.
struct StageTexts {
  int code;
  const char* beforeUnit;
  const char* transfer;
  const char* readBack;
};

// What the unit is left in, by stage, for the general sentences (unknown codes, a program that died).
constexpr const char* cBeforeState =
    " Nothing was written: update again; if it happens again, keep the report for service.";
constexpr const char* cTransferState =
    " Its firmware may be incomplete: keep the logger connected and update it again.";
constexpr const char* cReadBackState =
    " The new firmware was sent but not confirmed: keep the logger connected and update again to check the unit.";

constexpr std::array cTexts{
    StageTexts{0,
               "The update is complete: the unit runs the new firmware and reported its version back. Nothing more to "
               "do: the logger can be disconnected.",
               "The update is complete: the unit runs the new firmware and reported its version back. Nothing more to "
               "do: the logger can be disconnected.",
               "The update is complete: the unit runs the new firmware and reported its version back. Nothing more to "
               "do: the logger can be disconnected."},
    StageTexts{10,
               "The serial port could not be opened. Nothing was written: check the port name and that no other "
               "program uses it, then update again.",
               "The serial port could not be opened again while the unit was being programmed. Its firmware may be "
               "incomplete: keep the logger connected, check the port and update it again.",
               "The serial port could not be opened again for the read-back after programming. The new firmware was "
               "sent but not confirmed: keep the logger connected and update again to check the unit."},
    StageTexts{11,
               "Reading or writing the serial port failed. Nothing was written: check the USB cable and the adapter, "
               "then update again.",
               "Reading or writing the serial port failed while the image was being sent. Its firmware may be "
               "incomplete: keep the logger connected, check the USB cable and update it again.",
               "Reading or writing the serial port failed after the image was sent. The new firmware was sent but not "
               "confirmed: check the USB cable and update again to check the unit."},
    StageTexts{20,
               "The run was cancelled before the unit was programmed. Nothing was written: update again when ready.",
               "The run was cancelled while the image was being sent. Its firmware may be incomplete: keep the logger "
               "connected and update it again.",
               "The run was cancelled while the unit restarted after programming. The new firmware was sent but not "
               "confirmed: update again to check the unit."},
    StageTexts{30,
               "The logger did not answer. Nothing was written: check the cable and that the logger is switched on, "
               "then update again.",
               "The logger stopped answering while the unit was being programmed. Its firmware may be incomplete: keep "
               "the logger connected, check the cable and update it again.",
               "The logger did not answer after the unit was programmed. The new firmware was sent but not confirmed: "
               "check the cable and update again to check the unit."},
    StageTexts{
        40, "This logger (its type or version) has no update here. Nothing was written: this updater cannot update it.",
        "This logger (its type or version) has no update here. Nothing was written: this updater cannot update it.",
        "This logger (its type or version) has no update here. Nothing was written: this updater cannot update it."},
    StageTexts{41,
               "The logger reported that it is not ready. Nothing was written: let it finish what it is doing (a "
               "measurement, a read-out), then update again.",
               "The logger reported that it is not ready while the unit was being programmed. Its firmware may be "
               "incomplete: keep the logger connected and update it again once it is ready.",
               "The logger reported that it is not ready after the unit was programmed. The new firmware was sent but "
               "not confirmed: update again in a moment to check the unit."},
    StageTexts{45,
               "The unit does not report the new version. The update did not take: keep the logger connected and "
               "update it again; if it fails again, the unit needs service.",
               "The unit does not report the new version. The update did not take: keep the logger connected and "
               "update it again; if it fails again, the unit needs service.",
               "The unit restarted but does not report the new version. The update did not take: keep the logger "
               "connected and update it again; if it fails again, the unit needs service."},
    StageTexts{47,
               "There is no firmware here for this unit (or it has another update ID). Nothing was written: this "
               "updater cannot update it.",
               "The chosen firmware cannot be sent to this unit. Nothing was written: this updater cannot update it.",
               "The chosen firmware cannot be sent to this unit. Nothing was written: this updater cannot update it."},
    StageTexts{70,
               "Logger and unit were only read. Nothing was written: run without --read-info-only to update the unit.",
               "Logger and unit were only read. Nothing was written: run without --read-info-only to update the unit.",
               "Logger and unit were only read. Nothing was written: run without --read-info-only to update the unit."},
    StageTexts{
        71, "The unit already runs this firmware. Nothing was written: nothing to do, the logger can be disconnected.",
        "The unit already runs this firmware. Nothing was written: nothing to do, the logger can be disconnected.",
        "The unit already runs this firmware. Nothing was written: nothing to do, the logger can be disconnected."},
    StageTexts{
        100,
        "The unit did not announce itself. Nothing was written: check that the logger is switched on and update again.",
        "The unit stopped answering while the image was being sent. Its firmware may be incomplete: keep the logger "
        "connected and update it again.",
        "The unit stopped answering after the image was sent. The new firmware was sent but not confirmed: keep the "
        "logger connected and update again to check the unit."},
    StageTexts{
        101,
        "The unit's answers were garbled (checksum errors). Nothing was written: check the cable and update again.",
        "The unit's answers were garbled (checksum errors) while the image was being sent. Its firmware may be "
        "incomplete: keep the logger connected, check the cable and update it again.",
        "The unit's answers were garbled (checksum errors) after the image was sent. The new firmware was sent but not "
        "confirmed: check the cable and update again to check the unit."},
    StageTexts{102,
               "The unit did not send its start-up message. Nothing was written: switch the logger off and on, then "
               "update again.",
               "The unit did not send its start-up message when programming began. Its firmware may be incomplete: "
               "keep the logger connected, switch it off and on and update it again.",
               "The unit did not send its start-up message after the image was sent. The new firmware was sent but not "
               "confirmed: switch the logger off and on and update again to check the unit."},
    StageTexts{103, "The unit refused a command. Nothing was written: switch the logger off and on, then update again.",
               "The unit refused a programming command while the image was being sent. Its firmware may be incomplete: "
               "keep the logger connected and update it again; if it fails again, the unit needs service.",
               "The unit refused a command after the image was sent. The new firmware was sent but not confirmed: "
               "update again to check the unit."},
    StageTexts{
        104,
        "The unit gave an unexpected answer. Nothing was written: switch the logger off and on, then update again.",
        "The unit gave an unexpected answer while the image was being sent. Its firmware may be incomplete: keep the "
        "logger connected and update it again; if it fails again, the unit needs service.",
        "The unit gave an unexpected answer after the image was sent. The new firmware was sent but not confirmed: "
        "update again to check the unit."},
    StageTexts{cForeignFailureCode,
               "An unexpected error ended the run before the unit was programmed. Nothing was written: update again; "
               "if it happens again, keep the report for service.",
               "An unexpected error ended the run while the image was being sent. Its firmware may be incomplete: keep "
               "the logger connected and update it again.",
               "An unexpected error ended the run after the image was sent. The new firmware was sent but not "
               "confirmed: keep the logger connected and update again to check the unit."},
};

const char* Pick(const StageTexts& t, RunStage stage) {
  switch (stage) {
  case RunStage::Transfer:
    return t.transfer;
  case RunStage::ReadBack:
    return t.readBack;
  case RunStage::BeforeUnit:
    break;
  }
  return t.beforeUnit;
}

const char* StateFor(RunStage stage) {
  switch (stage) {
  case RunStage::Transfer:
    return cTransferState;
  case RunStage::ReadBack:
    return cReadBackState;
  case RunStage::BeforeUnit:
    break;
  }
  return cBeforeState;
}

} // namespace

std::string AdviceFor(std::optional<int> resultCode, RunStage stage, const std::string& detail) {
  if (!resultCode) {
    const char* when = stage == RunStage::BeforeUnit ? "before the unit was programmed"
                       : stage == RunStage::Transfer ? "while the image was being sent"
                                                     : "after the image was sent";
    return std::string("The updater's run ended without a result ") + when + "." + StateFor(stage);
  }
  if (*resultCode == 10 && !detail.empty() && stage == RunStage::BeforeUnit)
    return "The serial port could not be opened (" + detail +
           "). Nothing was written: free the port or check its name, then update again.";
  for (const StageTexts& t : cTexts)
    if (t.code == *resultCode) return Pick(t, stage);
  return "The run failed with error code " + std::to_string(*resultCode) + "." + StateFor(stage);
}

const char* StageName(RunStage stage) {
  switch (stage) {
  case RunStage::Transfer:
    return "transfer";
  case RunStage::ReadBack:
    return "read-back";
  case RunStage::BeforeUnit:
    break;
  }
  return "before-unit";
}

std::optional<RunStage> StageFromName(std::string_view name) {
  for (const RunStage stage : {RunStage::BeforeUnit, RunStage::Transfer, RunStage::ReadBack})
    if (name == StageName(stage)) return stage;
  return std::nullopt;
}

std::string RepeatHint(int attempt) {
  return "No answer from the logger (attempt " + std::to_string(attempt) +
         "): check the cable and that the logger is switched on";
}

} // namespace zol::runs
