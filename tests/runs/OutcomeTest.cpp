// The outcome table: every code the worker or the command line can end a run with has a row of its
// own (its name, its class, its exit status and a sentence per stage), and the classes and exit
// statuses are the ones the fronts and the history count by.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runs/Outcome.h"

namespace zol::runs {
namespace {

constexpr RunStage cStages[] = {RunStage::BeforeUnit, RunStage::Transfer, RunStage::ReadBack};

// Every cEX_ constant of the worker's header, as the build read them from it.
const std::vector<std::pair<std::string, int>> cWorkerCodes{
#include "WorkerErrorCodes.inc"
};

// The codes the command line ends a run with besides the worker's.
constexpr int cCommandLineCodes[] = {cResultUpToDate, cResultNewer};

bool General(const std::string& advice) { return advice.starts_with("The run failed with error code"); }

TEST(Outcome, EveryCodeOfTheWorkerAndTheCommandLineHasARowOfItsOwn) {
  ASSERT_GT(cWorkerCodes.size(), 10u) << "the worker's header was not read";
  std::vector<int> codes;
  for (const auto& [name, code] : cWorkerCodes) {
    // Error code 0 is the foreign exception; the table knows it by its own result code.
    const int result = code == 0 ? cForeignFailureCode : code;
    EXPECT_STREQ(ResultName(result), name.c_str()) << code;
    codes.push_back(result);
  }
  codes.insert(codes.end(), std::begin(cCommandLineCodes), std::end(cCommandLineCodes));
  codes.push_back(cResultSuccess);
  for (const int code : codes)
    for (const RunStage stage : cStages) {
      const std::string advice = ClassifyEnd({.resultCode = code, .stage = stage}).advice;
      EXPECT_FALSE(General(advice)) << code << " " << StageName(stage) << ": " << advice;
    }
  // The general sentence stays for a code the table does not know (a newer child's, say).
  EXPECT_TRUE(General(ClassifyEnd({.resultCode = 5}).advice));
  EXPECT_STREQ(ResultName(5), "unknown");
  for (const int code : KnownResultCodes()) EXPECT_STRNE(ResultName(code), "unknown") << code;
}

TEST(Outcome, ClassAndExitStatusPerCode) {
  struct Case {
    RunEnd end;
    OutcomeClass kind;
    int exitStatus;
  };
  const Case cases[] = {
      {{.resultCode = 0}, OutcomeClass::Succeeded, 0},
      {{.resultCode = 71}, OutcomeClass::UpToDate, 0},
      {{.resultCode = 72}, OutcomeClass::Newer, 0},
      {{.resultCode = 20, .stage = RunStage::Transfer}, OutcomeClass::Cancelled, 20},
      {{.resultCode = 20, .unplugged = true}, OutcomeClass::Cancelled, 20},
      {{.resultCode = 70}, OutcomeClass::Failed, 70},
      {{.resultCode = 70, .readInfoOnly = true}, OutcomeClass::Succeeded, 70},
      {{.resultCode = 47}, OutcomeClass::Failed, 47},
      {{.resultCode = 104}, OutcomeClass::Failed, 104},
      {{.resultCode = cForeignFailureCode}, OutcomeClass::Failed, 1},
      {{.resultCode = 300}, OutcomeClass::Failed, 1},
      {{.resultCode = 11, .unplugged = true}, OutcomeClass::Unplugged, 11},
      // A run that died: no result, and never a signal's 128+N as its status.
      {{}, OutcomeClass::Failed, 1},
      {{.unplugged = true}, OutcomeClass::Unplugged, 1},
  };
  for (const Case& c : cases) {
    const Outcome o = ClassifyEnd(c.end);
    const std::string what = c.end.resultCode ? std::to_string(*c.end.resultCode) : "none";
    EXPECT_EQ(o.kind, c.kind) << what;
    EXPECT_EQ(o.exitStatus, c.exitStatus) << what;
    EXPECT_FALSE(o.advice.empty()) << what;
  }
}

TEST(Outcome, NothingWrittenOnlyBeforeTheImageWentOnTheLine) {
  // A unit that never started its programming mode: nothing written, the old firmware still runs,
  // and the technician plugs the logger in again.
  for (const int code : {100, 101, 102}) {
    const std::string advice = ClassifyEnd({.resultCode = code}).advice;
    EXPECT_NE(advice.find("did not start its programming mode"), std::string::npos) << advice;
    EXPECT_NE(advice.find("Nothing was written: it still runs its old firmware"), std::string::npos) << advice;
    EXPECT_NE(advice.find("plug it in again"), std::string::npos) << advice;
    EXPECT_NE(ClassifyEnd({.resultCode = code, .stage = RunStage::Transfer}).advice.find("may be incomplete"),
              std::string::npos);
  }
  // A BLE unit whose DFU tool failed before its first data object, and after it.
  EXPECT_NE(ClassifyEnd({.resultCode = 45}).advice.find("Nothing was written"), std::string::npos);
  EXPECT_NE(ClassifyEnd({.resultCode = 45, .stage = RunStage::Transfer}).advice.find("may be incomplete"),
            std::string::npos);
}

TEST(Outcome, AnUnpluggedRunSaysToPlugTheLoggerInAgain) {
  for (const RunStage stage : cStages)
    for (const std::optional<int> code : {std::optional<int>(11), std::optional<int>(100), std::optional<int>()}) {
      const Outcome o = ClassifyEnd({.resultCode = code, .stage = stage, .unplugged = true});
      EXPECT_EQ(o.kind, OutcomeClass::Unplugged);
      EXPECT_NE(o.advice.find("plug the logger in again"), std::string::npos) << o.advice;
      EXPECT_EQ(o.advice.find("keep the logger connected"), std::string::npos) << o.advice;
      EXPECT_EQ(o.advice.find("Nothing was written") != std::string::npos, stage == RunStage::BeforeUnit) << o.advice;
    }
}

TEST(Outcome, TheStageNeverGoesBackAndTheReadBackFollowsOnlyATransfer) {
  StageTracker tracker;
  EXPECT_FALSE(tracker.OnRestart()); // a BLE tool that failed before its first data object
  EXPECT_EQ(tracker.Stage(), RunStage::BeforeUnit);
  EXPECT_TRUE(tracker.OnTransfer());
  EXPECT_FALSE(tracker.OnTransfer());
  EXPECT_TRUE(tracker.OnRestart());
  EXPECT_FALSE(tracker.OnTransfer()); // a repeat's new transfer does not undo the read-back
  EXPECT_EQ(tracker.Stage(), RunStage::ReadBack);
}

} // namespace
} // namespace zol::runs
