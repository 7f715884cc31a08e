// The technician's sentences: every code at every stage has one, and the ones that matter for what
// to do with the unit say whether anything was written.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runs/Advice.h"

namespace zol::runs {
namespace {

// The sentence sweep and the name round trip both loop over this list, so a stage left out of it
// is covered by neither.
constexpr RunStage cStages[] = {RunStage::BeforeUnit, RunStage::Transfer, RunStage::ReadBack};

// std::nullopt is a run that ended without reporting a result. cForeignFailureCode keeps a failure
// that carries error code 0 apart from plain 0, which means success here.
const std::vector<std::optional<int>> cCodes{
    0, 10, 11, 20, 30, 40, 41, 45, 47, 70, 71, 100, 101, 102, 103, 104, cForeignFailureCode, 5, std::nullopt};

TEST(Advice, EveryCodeAtEveryStageGetsASentence) {
  for (const auto& code : cCodes)
    for (const RunStage stage : cStages) {
      // No reason is passed, so code 10 must also give a full sentence when nothing is known about
      // why the port was refused.
      const std::string text = AdviceFor(code, stage);
      SCOPED_TRACE(std::string(StageName(stage)) + " code " + (code ? std::to_string(*code) : "none"));
      EXPECT_GT(text.size(), 20u);
      EXPECT_EQ(text.find("cEX_"), std::string::npos) << text; // no internal names
      EXPECT_EQ(text.back(), '.') << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
}

TEST(Advice, SaysWhetherTheUnitWasWritten) {
  struct Case {
    std::optional<int> code;
    RunStage stage;
    const char* says;
  };
  // For most codes the stage decides the wording: 100 gives "Nothing was written" before the unit,
  // "may be incomplete" in the transfer and "not confirmed" at read-back. Code 71 says "already
  // runs" even with the transfer stage, so there the code decides.
  const Case cases[] = {
      {100, RunStage::BeforeUnit, "Nothing was written"},
      {100, RunStage::Transfer, "may be incomplete"},
      {100, RunStage::ReadBack, "not confirmed"},
      {20, RunStage::BeforeUnit, "Nothing was written"},
      {20, RunStage::Transfer, "may be incomplete"},
      {20, RunStage::ReadBack, "not confirmed"},
      {std::nullopt, RunStage::BeforeUnit, "Nothing was written"},
      {std::nullopt, RunStage::Transfer, "may be incomplete"},
      {std::nullopt, RunStage::ReadBack, "not confirmed"},
      {cForeignFailureCode, RunStage::Transfer, "may be incomplete"},
      {101, RunStage::Transfer, "may be incomplete"},
      {103, RunStage::Transfer, "may be incomplete"},
      {11, RunStage::Transfer, "may be incomplete"},
      {5, RunStage::Transfer, "may be incomplete"},
      {30, RunStage::BeforeUnit, "Nothing was written"},
      {40, RunStage::BeforeUnit, "Nothing was written"},
      {47, RunStage::BeforeUnit, "Nothing was written"},
      {70, RunStage::BeforeUnit, "Nothing was written"},
      {71, RunStage::Transfer, "already runs"},
      {45, RunStage::ReadBack, "did not take"},
      {0, RunStage::ReadBack, "complete"},
  };
  for (const Case& c : cases) {
    const std::string text = AdviceFor(c.code, c.stage);
    // Only the key phrase is searched for, so the rest of a sentence can be reworded freely.
    EXPECT_NE(text.find(c.says), std::string::npos) << StageName(c.stage) << ": " << text;
  }
}

// The reason must appear word for word, and must not displace the statement about the unit.
TEST(Advice, APortRefusalNamesItsReason) {
  const std::string text = AdviceFor(10, RunStage::BeforeUnit, "in use by minicom (pid 4711)");
  EXPECT_NE(text.find("in use by minicom (pid 4711)"), std::string::npos) << text;
  EXPECT_NE(text.find("Nothing was written"), std::string::npos) << text;
}

TEST(Advice, StageNamesGoBothWays) {
  for (const RunStage stage : cStages) EXPECT_EQ(StageFromName(StageName(stage)), stage);
  EXPECT_EQ(std::string(StageName(RunStage::ReadBack)), "read-back");
  // "transfers" is a valid name plus one letter, so a prefix match would fail here.
  EXPECT_EQ(StageFromName("transfers"), std::nullopt);
}

TEST(Advice, RepeatHintCountsTheAttempt) {
  // The number is shown as passed, not counted up: 4 gives "attempt 4".
  EXPECT_EQ(RepeatHint(4), "No answer from the logger (attempt 4): check the cable and that the logger is switched on");
}

} // namespace
} // namespace zol::runs
