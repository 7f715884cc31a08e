// The station's table: a run's result line, the table within the terminal's width and the summary.
#include "cli/StationTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zol::cli {
namespace {

TEST(StationTable, ARunsResultLine) {
  StationRow row;
  row.port = "/dev/ttyUSB0";
  row.run = 7;
  row.logger = "26135 ZOL610WxD 2.00";
  row.usb = "0403:6015 FT12AB";
  row.running = false;
  // The exit status appears in parentheses after the word failed, so 47 gives "failed (47)".
  row.exitStatus = 47;
  row.text = "There is no update available or the logger has another update ID!";
  row.duration = std::chrono::milliseconds(12345);
  EXPECT_EQ(ResultLine(row), "/dev/ttyUSB0  run 7  failed (47)  logger 26135 ZOL610WxD 2.00  USB 0403:6015 FT12AB  "
                             "There is no update available or the logger has another update ID!  12.3 s");
  // The message alone is 65 characters, so a 60-column table cannot hold this row in full on one
  // line; size() counts bytes, which equal columns only for ASCII text.
  const auto table = TableLines("Station", {1, 1, 0, 0}, {row}, 60);
  ASSERT_EQ(table.size(), 3u);
  for (const auto& line : table) EXPECT_LE(line.size(), 60u) << line;
  // The total is the sum, 2 + 1 + 1 + 0 = 4, and the zero fourth count adds no words.
  EXPECT_EQ(SummaryText({2, 1, 1, 0}), "4 runs: 2 succeeded, 1 failed, 1 cancelled.");
}

} // namespace
} // namespace zol::cli
