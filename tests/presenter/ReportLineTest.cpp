// The time stamp in front of every report line.
#include <gtest/gtest.h>

#include <regex>

#include "presenter/ReportLine.h"

namespace zol {
namespace {

TEST(ReportLine, StampIsHoursMinutesSecondsWithHyphens) {
  EXPECT_EQ(FormatReportLine(9, 5, 3, "Process cancelled!"), "09-05-03 -> Process cancelled!");
  EXPECT_EQ(FormatReportLine(23, 59, 0, ""), "23-59-00 -> ");
  EXPECT_TRUE(std::regex_match(FormatReportLine("x"), std::regex(R"(\d\d-\d\d-\d\d -> x)")));
}

} // namespace
} // namespace zol
