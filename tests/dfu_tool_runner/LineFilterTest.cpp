#include "dfu_tool_runner/LineFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zol {
namespace {

std::vector<std::string> FilterLines(const std::vector<std::string>& chunks, bool flush) {
  std::vector<std::string> lines;
  OutFilter f([&](const std::string& l) { lines.push_back(l); });
  for (const auto& c : chunks) f.Feed(c);
  if (flush) f.Flush();
  return lines;
}

struct FilterCase {
  const char* name;
  std::vector<std::string> chunks;
  bool flush;
  std::vector<std::string> lines;
};

class LineFilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LineFilterCases, SplitsAtCrLfOnly) {
  EXPECT_EQ(FilterLines(GetParam().chunks, GetParam().flush), GetParam().lines) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineFilterCases,
    ::testing::Values(
        FilterCase{"two lines", {"Start programming.\r\n0/72092\r\n"}, false, {"Start programming.", "0/72092"}},
        FilterCase{"split in the middle", {"Start prog", "ramming.\r\n"}, false, {"Start programming."}},
        FilterCase{"split between CR and LF", {"4096/72092\r", "\nnext\r\n"}, false, {"4096/72092", "next"}},
        FilterCase{"lone LF joins lines", {"a\nb\r\n"}, false, {"a\nb"}},
        FilterCase{"lone CR joins lines", {"a\rb\r\n"}, false, {"a\rb"}},
        FilterCase{"empty line", {"x\r\n\r\ny\r\n"}, false, {"x", "", "y"}},
        FilterCase{"rest flushed", {"Device programmed.\r\nrest"}, true, {"Device programmed.", "rest"}},
        FilterCase{"nothing pending on flush", {"a\r\n"}, true, {"a"}},
        FilterCase{"rest kept without flush", {"a\r\nrest"}, false, {"a"}},
        FilterCase{"byte by byte", {"E", "r", "r", "\r", "\n", "\r", "\n"}, false, {"Err", ""}}));

} // namespace
} // namespace zol
