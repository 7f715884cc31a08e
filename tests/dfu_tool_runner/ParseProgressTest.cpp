#include "dfu_tool_runner/ParseProgress.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

struct ProgressCase {
  const char* line;
  bool isProgress;
  std::int32_t done;
  std::int32_t total;
};

class ParseProgressCases : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ParseProgressCases, RecognisesProgressLines) {
  const auto& c = GetParam();
  std::int32_t done = -7;
  std::int32_t total = -7;
  EXPECT_EQ(ParseProgress(c.line, done, total), c.isProgress) << '"' << c.line << '"';
  if (c.isProgress) {
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(total, c.total);
  } else {
    EXPECT_EQ(done, -7); // untouched
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseProgressCases,
    ::testing::Values(ProgressCase{"4096/72092", true, 4096, 72092}, ProgressCase{"4096 / 72092", true, 4096, 72092},
                      ProgressCase{"4096 72092", true, 4096, 72092}, ProgressCase{"  0/72092\t", true, 0, 72092},
                      ProgressCase{"72092/72092", true, 72092, 72092}, ProgressCase{"0/0", true, 0, 0},
                      ProgressCase{"$10/0x20", true, 16, 32}, ProgressCase{"\"12\"/\"34\"", true, 12, 34},
                      ProgressCase{"-5/10", true, -5, 10}, ProgressCase{"2147483647/1", true, 2147483647, 1},
                      ProgressCase{"1/2/3", false, 0, 0}, ProgressCase{"12/", false, 0, 0},
                      ProgressCase{"/12", false, 0, 0}, ProgressCase{"Start programming.", false, 0, 0},
                      ProgressCase{"Device programmed.", false, 0, 0},
                      ProgressCase{"Error: Response Code InvalidObject", false, 0, 0}, ProgressCase{"", false, 0, 0},
                      ProgressCase{"12", false, 0, 0}, ProgressCase{"2147483648/1", false, 0, 0},
                      ProgressCase{"0x/1", false, 0, 0}, ProgressCase{"12a/34", false, 0, 0}));

TEST(SplitProgressFields, QuotedFieldKeepsBlanksAndSlashes) {
  const auto f = SplitProgressFields("\"a b/c\" d");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], "a b/c");
  EXPECT_EQ(f[1], "d");
}

} // namespace
} // namespace zol
