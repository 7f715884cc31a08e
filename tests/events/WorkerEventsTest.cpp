// The worker's notifications read into typed events: the same code means the logger's, the unit
// firmware's or the read-back fact by where it comes in a run, and a repeat starts the order over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "events/WorkerEvents.h"

namespace zol {
namespace {

// A readable name of each event kind, for comparing sequences.
std::string Name(const std::optional<WorkerEvent>& e) {
  if (!e) return "-";
  static const char* const names[] = {"logger-class", "logger-version", "unit-class",       "unit-platform",
                                      "unit-print",   "firmware-class", "firmware-version", "entry",
                                      "read-back",    "progress",       "repeat",           "finished"};
  return names[e->index()];
}

TEST(WorkerEvents, AWholeRunInTheWorkersOrder) {
  struct Step {
    std::int32_t code;
    std::int32_t value;
    const char* expected;
  };
  const Step run[] = {
      {cNT_CLASS, 26135, "logger-class"},
      {cNT_VERSION, 0x0200, "logger-version"},
      {cNT_UPDATE_CLASS, 26153, "unit-class"},
      {cNT_PLATFORM, 3, "unit-platform"},
      {cNT_PRINT, 1, "unit-print"},
      {cNT_CLASS, 26153, "firmware-class"},
      {cNT_VERSION, 0x0103, "firmware-version"},
      {cNT_PLATFORM, 3, "-"},
      {cNT_PRINT, 1, "-"}, // the firmware block's copies
      {cNT_UPDATE, 0, "entry"},
      {cNT_PROGRESS, 50, "progress"},
      {cNT_CLASS, 26153, "-"},
      {cNT_VERSION, 0x0104, "read-back"},
      {cNT_TEXT, 0, "-"},
      {cNT_DONE, 0, "finished"},
  };
  giFirmwareIndex = 1;
  WorkerEventReader reader;
  for (const auto& step : run) {
    SCOPED_TRACE(step.code);
    EXPECT_EQ(Name(reader.Read(step.code, step.value, 1)), step.expected);
  }
  giFirmwareIndex = -1;
}

TEST(WorkerEvents, ValuesAndTheChosenEntry) {
  WorkerEventReader reader;
  EXPECT_EQ(std::get<LoggerVersionRead>(*reader.Read(cNT_VERSION, 0x0200, -1)).version, 0x0200);
  EXPECT_EQ(std::get<RunFinished>(*reader.Read(cNT_ERROR, 47, -1)).value, 47);
  reader.Read(cNT_UPDATE_CLASS, 26153, -1);
  const auto entry = reader.Read(cNT_UPDATE, 0, 1);
  ASSERT_TRUE(entry);
  const auto& chosen = std::get<EntryChosen>(*entry);
  EXPECT_EQ(chosen.index, 1);
  EXPECT_FALSE(chosen.name.empty());
  EXPECT_EQ(chosen.version.find('.'), 1u);
  // Without a known index (a child run's stream) the entry is not given, but the order moves on.
  WorkerEventReader child;
  EXPECT_FALSE(child.Read(cNT_UPDATE, 0, -1));
  EXPECT_EQ(Name(child.Read(cNT_VERSION, 0x0104, -1)), "read-back");
  // A repeat's worker starts over with the logger.
  child.Restart();
  EXPECT_EQ(Name(child.Read(cNT_CLASS, 26135, -1)), "logger-class");
}

} // namespace
} // namespace zol
