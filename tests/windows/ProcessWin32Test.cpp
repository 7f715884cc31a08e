// The launcher on Windows with a real child program (ConsoleChild.cpp): its own standard error
// pipe and exit code, environment entries replacing others whatever their case, and the wait with
// a limit before and after a kill of the job.
#include "platform/Process.h"
#include "windows/Scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace zol::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Stream = Process::Stream;

fs::path ChildPath() {
  std::wstring buf(32768, L'\0');
  buf.resize(GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
  return fs::path(buf).parent_path() / ZOL_CONSOLE_CHILD;
}

// The child without a console: what the tests look at goes through its pipes.
ProcessOptions NoConsole(bool errorPipe = false) {
  ProcessOptions options;
  options.errorPipe = errorPipe;
  options.console = ProcessOptions::Console::None;
  return options;
}

std::string ReadAll(Process& p, Stream s) {
  std::string all;
  char buf[256];
  while (const std::size_t n = p.Read(s, buf, sizeof buf)) all.append(buf, n);
  return all;
}

TEST(ProcessWin32, StandardErrorOnItsOwnPipeAndTheExitCode) {
  Process p = Process::Start({ChildPath(), "io"}, NoConsole(true)).Value();
  EXPECT_EQ(ReadAll(p, Stream::Out), "out\r\nstdin=[]");
  EXPECT_EQ(ReadAll(p, Stream::Err), "err");
  EXPECT_EQ(p.Wait().Status(), 3);
}

TEST(ProcessWin32, EnvironmentEntriesReplaceThoseOfTheSameNameInAnyCase) {
  SetEnvironmentVariableW(L"ZOL_PROCESS_TEST_SET", L"old");
  SetEnvironmentVariableW(L"ZOL_PROCESS_TEST_KEPT", L"kept");
  test::Scratch scratch(u8"zol process J\u00fcrgen \u00d8");
  ProcessOptions options = NoConsole();
  options.environment = {{"zol_process_test_set", "new"}};
  Process p = Process::Start({ChildPath(), "env", "ZOL_PROCESS_TEST_"}, options).Value();
  EXPECT_EQ(ReadAll(p, Stream::Out), "<ZOL_PROCESS_TEST_KEPT=kept><zol_process_test_set=new>");

  options.environment = TemporaryFolderEnvironment(scratch.Dir());
  Process tmp = Process::Start({ChildPath(), "env", "TEMP"}, options).Value();
  Process tmp2 = Process::Start({ChildPath(), "env", "TMP"}, options).Value();
  const auto u8 = scratch.Dir().u8string();
  const std::string folder(u8.begin(), u8.end());
  EXPECT_EQ(ReadAll(tmp, Stream::Out), "<TEMP=" + folder + ">");
  EXPECT_EQ(ReadAll(tmp2, Stream::Out), "<TMP=" + folder + ">");
  SetEnvironmentVariableW(L"ZOL_PROCESS_TEST_SET", nullptr);
  SetEnvironmentVariableW(L"ZOL_PROCESS_TEST_KEPT", nullptr);
}

TEST(ProcessWin32, WaitForEndsAtItsLimitAndKillEndsTheJob) {
  test::Scratch scratch(u8"zol process kill");
  Process p = Process::Start({ChildPath(), "sleep", scratch.Dir() / "pid"}, NoConsole()).Value();
  EXPECT_FALSE(p.WaitFor(100ms).has_value());
  p.Kill();
  const auto end = p.WaitFor(30s);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 1);
  EXPECT_EQ(ReadAll(p, Stream::Out), "");
}

} // namespace
} // namespace zol::platform
