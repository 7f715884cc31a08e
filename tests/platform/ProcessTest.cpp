// The launcher with real child programs (POSIX shell scripts): how a child ends and what its
// status says, its streams and environment, interrupt and kill reaching the whole process group,
// waits with a limit, and the system's reason when a program cannot be started.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zol::platform {
namespace {

using namespace std::chrono_literals;
using Stream = Process::Stream;

// The launcher never uses a shell itself; the tests use one as the child program.
std::vector<std::filesystem::path> Sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

std::string ReadAll(Process& p, Stream s) {
  std::string all;
  char buf[256];
  while (const std::size_t n = p.Read(s, buf, sizeof buf)) all.append(buf, n);
  return all;
}

// Reads up to and including the first line end.
std::string ReadLine(Process& p, Stream s) {
  std::string line;
  char c = 0;
  while (p.Read(s, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// A process that is gone or a zombie waiting for init (a grandchild whose parent has ended).
bool Gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, comm, state;
    if (!(stat >> id >> comm >> state) || state == "Z") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Process, ExitStatusGivesTheCodeOr128PlusTheSignal) {
  struct Case {
    const char* script;
    int code;
    int signal;
    int status;
  } const cases[] = {
      {"exit 0", 0, 0, 0},
      {"exit 3", 3, 0, 3},
      {"kill -TERM $$", 0, SIGTERM, 128 + SIGTERM},
      {"kill -KILL $$", 0, SIGKILL, 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    Process p = Process::Start(Sh(c.script)).Value();
    const ProcessExit end = p.Wait();
    EXPECT_EQ(end.code, c.code) << c.script;
    EXPECT_EQ(end.signal, c.signal) << c.script;
    EXPECT_EQ(end.Status(), c.status) << c.script;
    EXPECT_EQ(p.Wait().Status(), c.status) << "a second wait gives the same: " << c.script;
  }
}

// Standard input is the null device; standard error goes to its own pipe or nowhere; arguments
// reach the program as they are, with no shell between.
TEST(Process, StreamsAndArguments) {
  for (const bool errorPipe : {false, true}) {
    ProcessOptions options;
    options.errorPipe = errorPipe;
    std::vector<std::filesystem::path> argv =
        Sh("printf 'out[%s]' \"$1\"; printf err >&2; read x; printf 'in[%s]' \"$x\"");
    argv.insert(argv.end(), {"sh", "$(touch /tmp/never) ; *"});
    Process p = Process::Start(argv, options).Value();
    EXPECT_EQ(ReadAll(p, Stream::Out), "out[$(touch /tmp/never) ; *]in[]");
    EXPECT_EQ(ReadAll(p, Stream::Err), errorPipe ? "err" : "");
    EXPECT_EQ(p.Wait().Status(), 0);
  }
}

TEST(Process, EnvironmentEntriesReplaceOrAddAndTheRestIsInherited) {
  ::setenv("ZOL_PROCESS_TEST_KEPT", "kept", 1);
  ::setenv("ZOL_PROCESS_TEST_SET", "old", 1);
  ProcessOptions options;
  options.environment = {{"ZOL_PROCESS_TEST_SET", "new value"}, {"ZOL_PROCESS_TEST_ADDED", "/tmp/a b"}};
  Process p = Process::Start(Sh("env | grep '^ZOL_PROCESS_TEST_' | sort"), options).Value();
  const std::string out = ReadAll(p, Stream::Out);
  ::unsetenv("ZOL_PROCESS_TEST_KEPT");
  ::unsetenv("ZOL_PROCESS_TEST_SET");
  EXPECT_EQ(out, "ZOL_PROCESS_TEST_ADDED=/tmp/a b\nZOL_PROCESS_TEST_KEPT=kept\nZOL_PROCESS_TEST_SET=new value\n");

  Process tmp =
      Process::Start(Sh("printf %s \"$TMPDIR\""), {.environment = TemporaryFolderEnvironment("/tmp/run folder")})
          .Value();
  EXPECT_EQ(ReadAll(tmp, Stream::Out), "/tmp/run folder");
}

// The interrupt goes to the whole group: a program the child runs in the foreground gets it too
// (sent to the child alone, the inner shell would loop on for its 10 s).
TEST(Process, InterruptReachesTheWholeProcessGroup) {
  Process p = Process::Start(Sh("trap 'echo outer' INT; "
                                "/bin/sh -c 'trap \"echo inner; exit 5\" INT; echo ready; i=0; while [ $i -lt 200 ]; "
                                "do sleep 0.05; i=$((i+1)); done'; "
                                "echo \"inner ended with $?\""))
                  .Value();
  ASSERT_EQ(ReadLine(p, Stream::Out), "ready");
  p.Interrupt();
  EXPECT_EQ(ReadAll(p, Stream::Out), "inner\nouter\ninner ended with 5\n");
  EXPECT_EQ(p.Wait().Status(), 0);
  p.Interrupt(); // reaped: nothing is sent
  p.Kill();
}

// Kill ends the child with what it started, also what ignores SIGINT (a background job of a
// shell); dropping a Process whose child runs does the same and reaps it.
TEST(Process, KillAndDropEndTheWholeProcessGroup) {
  for (const bool drop : {false, true}) {
    pid_t child = 0, grandchild = 0;
    {
      Process p = Process::Start(Sh("sleep 30 & echo $$ $!; wait")).Value();
      std::istringstream(ReadLine(p, Stream::Out)) >> child >> grandchild;
      ASSERT_GT(grandchild, 0);
      if (!drop) {
        p.Kill();
        EXPECT_EQ(p.Wait().signal, SIGKILL);
      }
    }
    EXPECT_EQ(::kill(child, 0), -1) << "ended and reaped";
    EXPECT_TRUE(Gone(grandchild)) << (drop ? "drop" : "kill");
  }
}

TEST(Process, WaitForGivesTheEndWithinItsLimitAndWakesOnOutput) {
  Process quick = Process::Start(Sh("exit 7")).Value();
  const auto end = quick.WaitFor(30s);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 7);

  Process slow = Process::Start(Sh("sleep 30")).Value();
  EXPECT_FALSE(slow.WaitFor(50ms).has_value());
  slow.Kill();
  EXPECT_EQ(slow.WaitFor(30s).value_or(ProcessExit{}).signal, SIGKILL);

  // Without the wake on output this wait would last until the child's end.
  Process talker = Process::Start(Sh("echo hi; exec sleep 30")).Value();
  EXPECT_FALSE(talker.WaitFor(30s, Stream::Out).has_value());
  std::string out;
  EXPECT_TRUE(talker.ReadAvailable(Stream::Out, out));
  EXPECT_EQ(out, "hi\n");
  EXPECT_FALSE(talker.WaitFor(0ms, Stream::Out).has_value()) << "nothing new: the limit ends it";
}

TEST(Process, ReadAvailableTakesWhatIsThereAndReportsTheEnd) {
  Process p = Process::Start(Sh("printf abc; exec sleep 0.2")).Value();
  std::string out;
  while (out.size() < 3 && p.ReadAvailable(Stream::Out, out)) p.WaitFor(1s, Stream::Out);
  EXPECT_EQ(out, "abc");
  p.Wait();
  EXPECT_FALSE(p.ReadAvailable(Stream::Out, out)) << "the stream has ended";
  EXPECT_FALSE(p.ReadAvailable(Stream::Err, out)) << "standard error is no pipe";
  EXPECT_EQ(out, "abc");
}

TEST(Process, AProgramThatCannotBeStartedGivesTheSystemsReason) {
  const auto plain = std::filesystem::temp_directory_path() / ("zol-process-plain-" + std::to_string(::getpid()));
  std::ofstream(plain) << "not a program\n";
  ::chmod(plain.c_str(), 0644);
  struct Case {
    std::vector<std::filesystem::path> argv;
    int code;
  } const cases[] = {
      {{"/nonexistent/zol-tool", "--arg"}, ENOENT},
      {{plain}, EACCES},
      {{}, EINVAL},
  };
  for (const auto& c : cases) {
    const Result<Process> p = Process::Start(c.argv);
    if (p) {
      ADD_FAILURE() << "started: " << (c.argv.empty() ? "" : c.argv[0].string());
      continue;
    }
    EXPECT_EQ(p.Error().code, static_cast<std::uint32_t>(c.code));
    EXPECT_EQ(p.Reason(), std::strerror(c.code));
    const std::string program = c.argv.empty() ? "" : c.argv[0].string();
    EXPECT_EQ(CannotStartText(c.argv.empty() ? std::filesystem::path() : c.argv[0], p.Error()),
              "cannot start \"" + program + "\": " + std::strerror(c.code));
  }
  std::filesystem::remove(plain);
}

} // namespace
} // namespace zol::platform
