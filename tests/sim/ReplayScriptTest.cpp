// A trace read back for the replay: the same script however its bytes come in chunks (a line, an
// escape or an event split anywhere).
#include "sim/ReplayScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolsim {
namespace {

// What a script holds, one text per operation, to compare two of them.
std::vector<std::string> Ops(const ReplayScript& script) {
  std::vector<std::string> ops;
  for (const ReplayOp& op : script.ops) {
    std::string text = std::to_string(static_cast<int>(op.kind)) + " line " + std::to_string(op.line);
    if (op.kind == ReplayOp::Kind::Baud) text += " baud " + std::to_string(op.Baud());
    if (op.kind == ReplayOp::Kind::Send || op.kind == ReplayOp::Kind::Expect) {
      const auto bytes = script.BytesOf(op);
      text += " ms " + std::to_string(op.ms) + " " + std::string(bytes.begin(), bytes.end());
    }
    ops.push_back(text);
  }
  return ops;
}

TEST(ReplayScript, ChunksSplitAnywhereReadAsTheWholeTrace) {
  const std::string trace = "# zol-ke-update line trace 1 (umockdev script format)\n"
                            "# open /dev/ttyUSB0\n"
                            "#baud 9600\n"
                            "w 5 ^@^@^J^`AB\n"
                            "\n"
                            "r 3600000 \xff"
                            "C^^\n"
                            "w 12 \n" // no data: nothing to do
                            "# close\n"
                            "# result 41 exit 41: Aborted because the logger is not ready!\n"
                            "# end\n";
  const ReplayScript whole = ParseReplayScript(trace);
  const std::vector<std::string> expected = {"2 line 2", "4 line 3 baud 9600",
                                             "1 line 4 ms 5 " + std::string("\0\0\n^AB", 6),
                                             "0 line 6 ms 3600000 \xff"
                                             "C\x1e",
                                             "3 line 8"};
  EXPECT_EQ(Ops(whole), expected);
  EXPECT_EQ(whole.result, "41 exit 41: Aborted because the logger is not ready!");

  for (std::size_t size = 1; size <= 7; ++size) {
    ReplayScriptParser parser;
    for (std::size_t at = 0; at < trace.size(); at += size)
      ASSERT_TRUE(parser.Feed(std::string_view(trace).substr(at, size)));
    const ReplayScript chunked = parser.Finish();
    EXPECT_EQ(Ops(chunked), expected) << size;
    EXPECT_EQ(chunked.result, whole.result) << size;
  }
}

} // namespace
} // namespace zolsim
