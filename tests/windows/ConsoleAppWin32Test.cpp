// The process runner on Windows with a real child program (ConsoleChild.cpp): what reaches the
// caller, how arguments travel, start failures, and the time-out that ends the child.
#include "dfu_tool_runner/ConsoleApp.h"
#include "windows/Scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zol {
namespace {

namespace fs = std::filesystem;

fs::path OwnFolder() {
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return fs::path(buf).parent_path();
}

// The child program as a UTF-8 path, as the launcher passes its paths.
std::string Utf8(const fs::path& p) {
  const auto u8 = p.u8string();
  return {u8.begin(), u8.end()};
}

fs::path ChildPath() { return OwnFolder() / ZOL_CONSOLE_CHILD; }

// Arguments as the launcher gives them: paths, from UTF-8 text.
fs::path Arg(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

using test::Scratch;

TEST(ConsoleAppWin32, DeliversStdoutOnlyGivesNoInputAndReportsTheExitCode) {
  ConsoleApp app;
  std::string out;
  std::vector<std::string> events;
  app.OnWork = [&](std::string_view b) { out.append(b); };
  app.OnComplete = [&] { events.push_back("complete after " + std::to_string(out.size())); };
  ASSERT_TRUE(app.Execute({ChildPath(), "io"})) << app.ErrorMessage;
  EXPECT_EQ(out, "out\r\nstdin=[]");
  EXPECT_EQ(events, std::vector<std::string>{"complete after " + std::to_string(out.size())});
  EXPECT_EQ(app.ExitCode, 3);
}

TEST(ConsoleAppWin32, ArgumentsArriveExactlyAsGiven) {
  const std::vector<std::string> args = {
      "C:\\with blank\\zol_ble_dfu.exe", "a \"quoted\" arg", "trailing backslash\\", "back\\\\\"slashes", "",
      "J\xC3\xBCrgen \xC3\x98",          "%PATH% & | < > ^"};
  std::vector<fs::path> argv = {ChildPath(), "args"};
  for (const auto& a : args) argv.push_back(Arg(a));
  ConsoleApp app;
  std::string out;
  app.OnWork = [&](std::string_view b) { out.append(b); };
  ASSERT_TRUE(app.Execute(argv)) << app.ErrorMessage;
  std::string expected;
  for (const auto& a : args) expected += "<" + a + ">";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(app.ExitCode, 0);
}

TEST(ConsoleAppWin32, RunsAProgramFromAFolderWithBlanksAndNonAsciiLetters) {
  Scratch scratch(u8"zol run J\u00fcrgen \u00d8");
  const fs::path copy = scratch.Dir() / "zol_ble_dfu.exe";
  fs::copy_file(OwnFolder() / ZOL_CONSOLE_CHILD, copy);
  ConsoleApp app;
  std::string out;
  app.OnWork = [&](std::string_view b) { out.append(b); };
  ASSERT_TRUE(app.Execute({copy, "args", scratch.Dir()})) << app.ErrorMessage;
  EXPECT_EQ(out, "<" + Utf8(scratch.Dir()) + ">");
}

// A tool that is not to be seen gets no console at all (a hidden console window is not reliably
// hidden where Windows Terminal hosts consoles, and closing it would kill the tool).
TEST(ConsoleAppWin32, AnInvisibleToolHasNoConsoleWindow) {
  ConsoleApp app;
  app.Visible = false;
  app.UseNewConsole = true;
  std::string out;
  app.OnWork = [&](std::string_view b) { out.append(b); };
  ASSERT_TRUE(app.Execute({ChildPath(), "console"})) << app.ErrorMessage;
  EXPECT_EQ(out, "no console window");
}

TEST(ConsoleAppWin32, StartFailureGivesTheSystemError) {
  ConsoleApp app;
  bool completed = false;
  app.OnComplete = [&] { completed = true; };
  EXPECT_FALSE(app.Execute({"C:\\nonexistent folder\\zol_ble_dfu.exe"}));
  EXPECT_TRUE(app.ErrorCode == ERROR_FILE_NOT_FOUND || app.ErrorCode == ERROR_PATH_NOT_FOUND) << app.ErrorCode;
  EXPECT_FALSE(app.ErrorMessage.empty());
  EXPECT_FALSE(completed);
}

TEST(ConsoleAppWin32, TimeOutCompletesThenEndsTheChild) {
  Scratch scratch(u8"zol console time-out");
  const fs::path pidFile = scratch.Dir() / "pid";
  ConsoleApp app;
  app.MaxExecTime = 3000;
  bool completed = false;
  app.OnComplete = [&] { completed = true; };
  EXPECT_FALSE(app.Execute({ChildPath(), "sleep", pidFile}));
  EXPECT_TRUE(completed);
  EXPECT_EQ(app.ErrorCode, ConsoleApp::cErrTimedOut);

  DWORD pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_NE(pid, 0u) << "the child did not start in time";
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process != nullptr) { // still known: it must have ended
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    CloseHandle(process);
  }
}

} // namespace
} // namespace zol
