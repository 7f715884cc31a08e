// What the window keeps of a run beside its fixed texts: the result box's informative text by
// result and stage (with the port's refusal where the sentence does not name it), the stage over
// repeats, and the history line of an ended, an abandoned and a "Read info only" run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/RunJournal.h"
#include "comm/Notifications.h"

namespace zol::test {
namespace {

using app::ResultNote;
using app::RunJournal;
using runs::AdviceFor;
using runs::RunStage;

TEST(RunJournal, ResultNoteIsTheSentenceForResultAndStageWithTheRefusalWhereItIsNotNamed) {
  const PortRefusal holder{PortRefusal::Kind::Held, "in use by minicom, pid 4711"};
  const PortRefusal missing{PortRefusal::Kind::CannotOpen, "no such port"};
  struct Case {
    const char* what;
    RunOutcome outcome;
    RunStage stage;
    std::optional<PortRefusal> refusal;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"success", {cNT_DONE, 0, "Update ..."}, RunStage::ReadBack, {}, AdviceFor(0, RunStage::ReadBack)},
      {"unit silent during the transfer",
       {cNT_ERROR, cEX_KE_TIMEOUT, "cEX_KE_TIMEOUT"},
       RunStage::Transfer,
       {},
       AdviceFor(cEX_KE_TIMEOUT, RunStage::Transfer)},
      {"port held: the sentence names the holder",
       {cNT_ERROR, cEX_PORT, ""},
       RunStage::BeforeUnit,
       holder,
       AdviceFor(cEX_PORT, RunStage::BeforeUnit, holder.reason)},
      {"reopen refused during the transfer: the reason above the sentence",
       {cNT_ERROR, cEX_PORT, ""},
       RunStage::Transfer,
       missing,
       "The port cannot be opened: no such port.\n\n" + AdviceFor(cEX_PORT, RunStage::Transfer)},
      {"held by another updater during the read-back",
       {cNT_ERROR, cEX_PORT, ""},
       RunStage::ReadBack,
       PortRefusal{PortRefusal::Kind::Held, "in use by another updater"},
       "The port is in use by another updater.\n\n" + AdviceFor(cEX_PORT, RunStage::ReadBack)},
      {"a refusal of an earlier attempt says nothing about a later error",
       {cNT_ERROR, cEX_CANCEL, ""},
       RunStage::BeforeUnit,
       holder,
       AdviceFor(cEX_CANCEL, RunStage::BeforeUnit)},
      {"foreign exception",
       {cNT_ERROR, cEX_OTHER, ""},
       RunStage::Transfer,
       {},
       AdviceFor(runs::cForeignFailureCode, RunStage::Transfer)},
      {"read info only: its sentence is the command line's",
       {cNT_ERROR, cEX_INFO_ONLY, ""},
       RunStage::BeforeUnit,
       {},
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultNote(c.outcome, c.stage, c.refusal), c.note) << c.what;
}

nlohmann::json Line(const std::optional<std::string>& line) {
  if (!line) return nullptr;
  return nlohmann::json::parse(*line);
}

TEST(RunJournal, StageHoldsOverRepeatsAndEveryEndedRunButAnInfoReadHasItsLine) {
  RunJournal journal;
  const nlohmann::json usb = {{"vendor_id", "0403"}, {"product_id", "6015"}};
  // Run 1: the transfer began, the logger then fell silent; the repeat cannot undo what was sent.
  journal.WorkerStarted(1, "/dev/ttyUSB0", false, "2026-01-02T03:04:05.000+00:00");
  journal.OnNotification(cNT_CLASS, 26135, -1);
  journal.OnNotification(cNT_UPDATE, 0, 1);
  EXPECT_EQ(journal.Stage(), RunStage::BeforeUnit); // the entry is chosen, nothing is on the line yet
  journal.OnTransfer();
  EXPECT_EQ(journal.Stage(), RunStage::Transfer);
  journal.WorkerStarted(2, "/dev/ttyUSB0", false, "later");
  EXPECT_EQ(journal.Stage(), RunStage::Transfer);
  journal.OnWait(WaitKind::Restart);
  EXPECT_EQ(journal.Stage(), RunStage::ReadBack);
  journal.OnNotification(cNT_UPDATE, 0, 1); // never back
  EXPECT_EQ(journal.Stage(), RunStage::ReadBack);
  const app::RunEnd end = journal.Finish({cNT_ERROR, cEX_CANCEL, "Process cancelled!"}, "end-1", usb);
  EXPECT_EQ(end.advice, AdviceFor(cEX_CANCEL, RunStage::ReadBack));
  const nlohmann::json first = Line(end.historyLine);
  EXPECT_EQ(first["run"], 1);
  EXPECT_EQ(first["port"], "/dev/ttyUSB0");
  EXPECT_EQ(first["start"], "2026-01-02T03:04:05.000+00:00"); // the run's, not the repeat's
  EXPECT_EQ(first["end"], "end-1");
  EXPECT_EQ(first["result_code"], cEX_CANCEL);
  EXPECT_EQ(first["result_text"], "Process cancelled!");
  EXPECT_EQ(first["exit_status"], cEX_CANCEL);
  EXPECT_EQ(first["advice"], end.advice);
  EXPECT_EQ(first["usb"], usb);
  EXPECT_EQ(first["logger_class"], nullptr); // what the last attempt found
  EXPECT_EQ(first["schema"], runs::cHistorySchema);
  EXPECT_FALSE(journal.Active());

  // Run 2 reads information only: its box gets the sentence, the history no line.
  journal.WorkerStarted(1, "/dev/ttyUSB0", true, "t");
  EXPECT_EQ(journal.Stage(), RunStage::BeforeUnit);
  const app::RunEnd info = journal.Finish({cNT_ERROR, cEX_PORT, "Aborted ..."}, "e", nullptr);
  EXPECT_EQ(info.historyLine, std::nullopt);
  EXPECT_EQ(info.note, AdviceFor(cEX_PORT, RunStage::BeforeUnit));

  // Run 3 is abandoned during the transfer (the window closed): ended without a result.
  journal.WorkerStarted(1, "COM7", false, "t3");
  journal.OnNotification(cNT_UPDATE, 0, 1);
  journal.OnTransfer();
  const nlohmann::json third = Line(journal.Abandon("end-3", nullptr));
  EXPECT_EQ(third["run"], 3);
  EXPECT_EQ(third["result_code"], nullptr);
  EXPECT_EQ(third["exit_status"], nullptr);
  EXPECT_EQ(third["result_text"], "The window was closed during the run.");
  EXPECT_EQ(third["advice"], AdviceFor(std::nullopt, RunStage::Transfer));
  EXPECT_EQ(third["entry"]["index"], 1);
  EXPECT_EQ(third["usb"], nullptr);
  EXPECT_EQ(journal.Abandon("again", nullptr), std::nullopt); // nothing left to record
}

} // namespace
} // namespace zol::test
