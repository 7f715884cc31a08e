// zol-sim --replay given a trace from outside, as support runs it on a customer's file: only a
// regular file within the bound is read, in memory of about its size, a signal stops the reading,
// recorded times beyond their bound are refused with their line and --fast does not wait on the
// longest one allowed, and the trace's bytes reach the terminal only escaped.
#include "HostPort.h"

#include "e2e/ChildProcess.h"
#include "sim/ReplayScript.h"
#include "support/FileContent.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zolsim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zol::test::ChildProcess;
using zol::test::SimProcess;
using zol::test::WriteFile;

constexpr const char* cHead = "# zol-ke-update line trace 1 (umockdev script format)\n"
                              "# open /dev/ttyUSB0\n"
                              "# baud 9600\n";

// A trace of about size bytes made of copies of lines: the head, the lines again and again, the end.
void WriteTrace(const std::string& path, std::uint64_t size, const std::string& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << cHead;
  for (std::uint64_t written = 0; written < size; written += lines.size()) out << lines;
  out << "# end\n";
}

// The lines of a usual trace: long writes of the host (with escaped bytes) and short answers.
std::string UsualLines() {
  std::string data;
  for (int i = 0; i < 4000; ++i) data += static_cast<char>('A' + i % 26);
  return "w 5 " + data + "^@^J^`\nr 0 ABCDEFGH^@^@\n";
}

// The densest lines there are: one byte each.
std::string DenseLines() { return "r 0 A\n"; }

struct Ended {
  int status = -1;
  std::string err;
  bool portOffered = false;
};

// A replay that is expected to end by itself (refused at once).
Ended Replay(const std::vector<std::string>& args) {
  std::vector<std::string> argv{SimProcess::DefaultPath(), "--replay"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess replay(std::move(argv));
  Ended run;
  run.status = replay.Wait(20s).value_or(-1);
  run.err = replay.Stderr();
  run.portOffered = !replay.Lines().empty();
  return run;
}

// The peak of a process's resident memory, in bytes (VmHWM).
std::uint64_t PeakMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The peak memory of a replay of path once it has offered its port (the whole trace read).
std::uint64_t PeakMemoryOfReplay(const std::string& path) {
  ChildProcess replay({SimProcess::DefaultPath(), "--replay", path, "--fast"});
  EXPECT_TRUE(replay.WaitForLineContaining("PORT ", 120s)) << replay.Dump();
  return PeakMemory(replay.Pid());
}

bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (fs::read_symlink(e.path(), ec) == path) return true;
  }
  return false;
}

char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = 20s) {
  for (auto deadline = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < deadline;) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return pred();
}

class SimReplay : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }
  zol::test::TestFolder folder_{"zol-sim-replay"};
};

TEST_F(SimReplay, OnlyARegularFileWithinTheBoundIsRead) {
  const std::string fifo = Path("fifo"); // nobody writes to it: opening it for reading would block
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = Path("folder");
  fs::create_directory(folder);
  const std::string large = Path("large.trace"); // sparse: takes no room on the disk
  { std::ofstream{large}; }
  fs::resize_file(large, cMaxTraceBytes + 1);

  struct Case {
    std::string path;
    const char* message;
  };
  for (const Case& c : {Case{"/dev/zero", "not a regular file (a character device)"},
                        Case{fifo, "not a regular file (a FIFO)"}, Case{folder, "not a regular file (a folder)"},
                        Case{large, "the file has 1073741825 bytes, more than the 1 GiB"}}) {
    const Ended run = Replay({c.path});
    EXPECT_EQ(run.status, 2) << c.path << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.path << ": " << run.err;
    EXPECT_FALSE(run.portOffered) << c.path;
  }
  fs::remove(large);
}

TEST_F(SimReplay, ATraceTakesMemoryOfAboutItsOwnSize) {
  const std::string small = Path("small.trace");
  WriteTrace(small, 0, UsualLines());
  const std::uint64_t base = PeakMemoryOfReplay(small);
  ASSERT_GT(base, 0u);

  struct Case {
    const char* what;
    std::string lines;
    std::uint64_t size;
    double perByte; // the most the replay may hold per byte of trace
  };
  for (const Case& c :
       {Case{"usual lines", UsualLines(), 48u << 20, 1.5}, Case{"one-byte lines", DenseLines(), 16u << 20, 5.0}}) {
    const std::string path = Path("large.trace");
    WriteTrace(path, c.size, c.lines);
    const std::uint64_t size = fs::file_size(path);
    const std::uint64_t peak = PeakMemoryOfReplay(path);
    const double perByte = static_cast<double>(peak - std::min(peak, base)) / static_cast<double>(size);
    EXPECT_LE(perByte, c.perByte) << c.what << ": " << peak << " bytes at the peak for " << size << " bytes of trace, "
                                  << base << " for a small one";
    fs::remove(path);
  }
}

TEST_F(SimReplay, ASignalStopsTheReadingOfATrace) {
  const std::string path = Path("large.trace");
  WriteTrace(path, 128u << 20, UsualLines());
  for (const int sig : {SIGTERM, SIGINT}) {
    ChildProcess replay({SimProcess::DefaultPath(), "--replay", path});
    // Caught while it reads the trace: stopped with the trace still open, then signalled.
    ASSERT_TRUE(WaitUntil([&] { return HasOpen(replay.Pid(), path); })) << replay.Dump();
    replay.Signal(SIGSTOP);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(replay.Pid()) == 'T'; }));
    ASSERT_TRUE(HasOpen(replay.Pid(), path)) << "the trace was read to its end before the replay could be stopped";
    replay.Signal(sig);
    replay.Signal(SIGCONT);
    EXPECT_EQ(replay.Wait(20s), 1) << sig << ": " << replay.Dump();
    EXPECT_NE(replay.Stderr().find("zol-sim: replay: stopped while reading the trace"), std::string::npos)
        << replay.Stderr();
    EXPECT_TRUE(replay.Lines().empty()) << "no port offered: " << replay.Dump();
  }
  fs::remove(path);
}

TEST_F(SimReplay, ARecordedTimeBeyondTheBoundIsRefusedWithItsLine) {
  struct Case {
    const char* ms;
    bool fast;
  };
  for (const Case& c : {Case{"9223372036854775", true}, Case{"1000000000000", true}, Case{"1000000000000", false},
                        Case{"3600001", false}, Case{"99999999999999999999999", true}}) {
    const std::string path = Path("delay.trace");
    WriteFile(path, std::string(cHead) + "w 5 AB\nr " + c.ms + " CD\n# close\n# end\n");
    std::vector<std::string> args{path};
    if (c.fast) args.push_back("--fast");
    const Ended run = Replay(args);
    EXPECT_EQ(run.status, 2) << c.ms << ": " << run.err;
    EXPECT_NE(run.err.find(std::string("trace line 5: a recorded time of ") + c.ms + " ms, more than the 3600000 ms"),
              std::string::npos)
        << c.ms << ": " << run.err;
    EXPECT_FALSE(run.portOffered) << c.ms;
  }
}

TEST_F(SimReplay, FastPlaysTheLongestRecordedTimeAtOnce) {
  const std::string path = Path("hour.trace");
  WriteFile(path, std::string(cHead) + "w 5 AB\nr 3600000 CD\n# close\n# end\n");
  ChildProcess replay({SimProcess::DefaultPath(), "--replay", path, "--fast"});
  const auto port = replay.WaitForLineContaining("PORT ", 20s);
  ASSERT_TRUE(port) << replay.Dump();
  {
    HostPort host(port->substr(5), 9600);
    host.Write({'A', 'B'});
    EXPECT_EQ(host.Read(2, 10s), (Bytes{'C', 'D'}));
  }
  EXPECT_EQ(replay.Wait(20s), 0) << replay.Dump();
}

TEST_F(SimReplay, MessagesShowTheTracesBytesEscaped) {
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    const char* shown;
  };
  const std::string head = cHead;
  for (const Case& c : {
           Case{"an event", "a.trace", head + "# baud \x1b[2J\x1b]0;owned\a\n# end\n",
                "\"\\x1B[2J\\x1B]0;owned\\x07\""},
           Case{"an escape", "b.trace", head + "w 0 AB^\x1b\n# end\n", "no escape: '^\\x1B'"},
           Case{"an 8-bit escape", "c.trace",
                head + "w 0 ^\x9b"
                       "31m\n# end\n",
                "no escape: '^\\x9B'"},
           Case{"a time", "d.trace", head + "w 5\x1b[5m AB\n# end\n", "\"5\\x1B[5m\""},
           Case{"the file's name", "\x1b[31mred\\.trace", "", "\\x1B[31mred\\\\.trace: the trace is empty"},
       }) {
    const std::string path = Path(c.name);
    WriteFile(path, c.content);
    const Ended run = Replay({path});
    EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << c.what << ": " << run.err;
    const bool raw = std::any_of(run.err.begin(), run.err.end(), [](char ch) {
      const auto b = static_cast<unsigned char>(ch);
      return (b < 32 && b != '\n') || b >= 127;
    });
    EXPECT_FALSE(raw) << c.what << ": a byte of the trace reached the terminal as it is: " << run.err;
  }
}

} // namespace
} // namespace zolsim::test
