// The line trace: the script format's escaping, the lines a run's operations become (merging,
// times, events, the last line), the trace file (never overwritten, mode 0600, shared appends), and
// the traced port (only the bytes that really went over the line).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/LineTrace.h"
#include "comm/TracedSerialPort.h"
#include "support/TestFolder.h"

namespace zol {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(ScriptEscape, ControlBytesAndTheCaretAreEscapedEverythingElseVerbatim) {
  struct Case {
    Bytes in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{0x00}, "^@"},
      {{0x01}, "^A"},
      {{0x0A}, "^J"},
      {{0x0D}, "^M"},
      {{0x1E}, "^^"},
      {{0x1F}, "^_"},
      {{'^'}, "^`"},
      {{' '}, " "},
      {{'A'}, "A"},
      {{0x7F}, "\x7F"},
      {{0xC0}, "\xC0"},
      {{0xFF}, "\xFF"},
      {{0x82, 0x30, 0x00, '^', 0x0A},
       "\x82"
       "0^@^`^J"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeScriptData(c.in), c.out) << "first byte " << int(c.in.front());
  EXPECT_EQ(ScriptLine('w', 12, Bytes{0x01, 0x02}), "w 12 ^A^B\n");
  EXPECT_EQ(CommentLine("result 11: Port\nerror"), "# result 11: Port^Jerror\n");
}

struct RecordingSink : ITraceSink {
  explicit RecordingSink(std::string& out) : text(out) {}
  bool Append(std::string_view lines) override {
    text += lines;
    return true;
  }
  std::string& text;
};

class LineTraceLines : public ::testing::Test {
protected:
  LineTrace::Clock::time_point now_{};
  std::string text_;
  LineTrace trace_{std::make_unique<RecordingSink>(text_), "t.trace", [this] { return now_; }};

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(text_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

TEST_F(LineTraceLines, ReadsCloseTogetherAreOneLineTimedFromThePreviousOperation) {
  trace_.Event("open p");
  now_ += 5ms;
  trace_.Write(Bytes{'a', 'b'});
  now_ += 30ms;
  trace_.Read(Bytes{'1'});
  now_ += 3ms;
  trace_.Read(Bytes{'2'});
  now_ += 9ms;
  trace_.Read(Bytes{'3'});
  now_ += 10ms; // a gap: a new line
  trace_.Read(Bytes{'4'});
  now_ += 1ms; // another kind: a new line however close
  trace_.Write(Bytes{'c'});
  trace_.Write(Bytes{});
  trace_.Close();
  trace_.Write(Bytes{'x'}); // after the last line: dropped
  trace_.Event("late");
  const std::vector<std::string> expected = {"# zol-ke-update line trace 1 (umockdev script format)",
                                             "# open p",
                                             "w 5 ab",
                                             "r 30 123",
                                             "r 10 4",
                                             "w 1 c",
                                             "# end"};
  EXPECT_EQ(Lines(), expected);
}

TEST_F(LineTraceLines, AnEventEndsAMergedLineAndRebaseRestartsTheTime) {
  trace_.Write(Bytes{'a'});
  trace_.Event("hand-over");
  now_ += 2ms;
  trace_.Write(Bytes{'b'}); // after an event: its own line, though close
  now_ += 40s;              // the DFU tool's run
  trace_.Rebase();
  now_ += 7ms;
  trace_.Read(Bytes{'c'});
  trace_.Close();
  const std::vector<std::string> expected = {
      "# zol-ke-update line trace 1 (umockdev script format)", "w 0 a", "# hand-over", "w 2 b", "r 7 c", "# end"};
  EXPECT_EQ(Lines(), expected);
}

std::string WholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TraceFile, IsNewWithOwnerOnlyModeAndTakesAppendsOfAnotherWriter) {
  test::TestFolder folder("zol-trace-file");
  const std::string path = (folder.Path() / "run.trace").string();
  {
    Result<std::unique_ptr<ITraceSink>> created = CreateTraceFile(path);
    ASSERT_TRUE(created.Ok()) << created.Reason();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_TRUE((*created)->Append("# one\n"));
    {
      std::ofstream other(path, std::ios::app); // the DFU tool's part
      other << "w 0 x\n";
    }
    EXPECT_TRUE((*created)->Append("# two\n"));
  }
  const std::string content = WholeFile(path);
  EXPECT_EQ(content, "# one\nw 0 x\n# two\n");

  const Result<std::unique_ptr<ITraceSink>> again = CreateTraceFile(path);
  EXPECT_FALSE(again.Ok());
  EXPECT_NE(again.Reason().find("exists already"), std::string::npos) << again.Reason();
  EXPECT_EQ(WholeFile(path), content);

  EXPECT_FALSE(CreateTraceFile((folder.Path() / "no-such-folder" / "x.trace").string()).Ok());
}

// A port that writes at most `room` bytes and reads from a queue.
struct FakePort : ISerialPort {
  std::size_t room = 100;
  std::deque<std::uint8_t> input;
  bool failReads = false;
  std::optional<std::size_t> WriteTimed(std::span<const std::uint8_t> data) override {
    return std::min(room, data.size());
  }
  std::optional<std::size_t> ReadTimed(std::span<std::uint8_t> buf) override {
    if (failReads) return std::nullopt;
    std::size_t n = 0;
    for (; n < buf.size() && !input.empty(); ++n) {
      buf[n] = input.front();
      input.pop_front();
    }
    return n;
  }
  bool ClearErrors() override { return true; }
  bool Purge() override { return true; }
};

TEST(TracedPort, TracesTheBytesThatWentOverTheLineAndThePortsLife) {
  std::string text;
  // A clock that stands still: the times between the lines are 0 however slow the machine is.
  const LineTrace::Clock::time_point start = LineTrace::Clock::now();
  auto trace = std::make_shared<LineTrace>(std::make_unique<RecordingSink>(text), "t.trace", [start] { return start; });
  FakePort* fake = nullptr;
  bool refuse = false;
  SerialOpener opener = TracedOpener(
      [&](const std::string&, std::uint32_t) -> SerialPortPtr {
        if (refuse) return nullptr;
        auto p = std::make_unique<FakePort>();
        fake = p.get();
        return p;
      },
      trace);
  {
    SerialPortPtr port = opener("/dev/ttyUSB0", 57600).Value();
    ASSERT_TRUE(port);
    fake->room = 3;
    const Bytes frame{'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(port->WriteTimed(frame), 3u); // a short write: only what went out is on the line
    fake->input = {'x', 'y'};
    std::array<std::uint8_t, 8> buf{};
    EXPECT_EQ(port->ReadTimed(buf), 2u); // a read that timed out with two of eight
    EXPECT_EQ(port->ReadTimed(buf), 0u); // nothing: no line
    fake->failReads = true;
    EXPECT_FALSE(port->ReadTimed(buf));
  }
  refuse = true;
  EXPECT_FALSE(opener("/dev/ttyUSB0", 9600));
  trace->Close();
  EXPECT_NE(text.find("# open /dev/ttyUSB0\n# baud 57600\nw 0 abc\nr 0 xy\n# read-failed\n# close\n"
                      "# open-failed /dev/ttyUSB0\n# end\n"),
            std::string::npos)
      << text;
}

} // namespace
} // namespace zol
