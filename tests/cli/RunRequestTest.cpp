// A run's request written as a child's command line and read back by the updater's own parser.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "runs/RunRequest.h"

namespace zol::cli {
namespace {

runs::RunRequest ReadBack(const std::vector<std::string>& argv) {
  CliOptions parsed;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(ParseCliOptions(argv, parsed, out, err), std::nullopt) << err.str();
  return RunRequestOf(parsed);
}

TEST(RunRequest, EveryFieldComesBackFromTheCommandLine) {
  const runs::RunRequest full{.port = "/dev/serial/by-id/usb-ZOL 1",
                              .json = true,
                              .yes = true,
                              .maxRepeats = 0,
                              .readInfoOnly = true,
                              .headerFile = "/h/header file.txt",
                              .skipUpToDate = true,
                              .historyFile = "/h/bench.jsonl",
                              .historyFields = {{"run", 7}, {"usb", {{"vid", "0403"}, {"serial", "FT4Z1A2B"}}}},
                              .optionalTrace = "/t/run 7.trace",
                              .keepTraces = true,
                              .plain = {"mf:+", "cc:-", "--watch"}};
  EXPECT_EQ(ReadBack(runs::RunCommandLine("/self", full)), full);
  // A request with nothing set but its port writes only that and reads back as it was.
  const runs::RunRequest bare{.port = "COM3"};
  EXPECT_EQ(runs::RunCommandLine("/self", bare), (std::vector<std::string>{"/self", "--port", "COM3"}));
  EXPECT_EQ(ReadBack(runs::RunCommandLine("/self", bare)), bare);
  // History fields go with a history file only.
  runs::RunRequest fieldsOnly = bare;
  fieldsOnly.historyFields = {{"run", 1}};
  EXPECT_EQ(runs::RunCommandLine("/self", fieldsOnly), (std::vector<std::string>{"/self", "--port", "COM3"}));
}

} // namespace
} // namespace zol::cli
