// The command line in a Windows console, under Wine: which outputs are consoles, the console's
// control events through the system's own dispatcher, and the real program writing to a console
// (its screen read back) and to a pipe (plain lines, UTF-8 bytes as they are).
#include "cli/CancelSignals.h"
#include "cli/CliRun.h"
#include "platform/Arguments.h"
#include "platform/ConsoleMode.h"
#include "platform/UniqueHandle.h"
#include "platform/Utf8.h"
#include "windows/Scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zol {
namespace {

namespace fs = std::filesystem;
using platform::UniqueHandle;

// ---- which outputs are consoles ----

TEST(ConsoleEscapesWin32, PipesFilesAndTheNullDeviceGetPlainLines) {
  // The null device is a character device: _isatty says yes, yet it is no console.
  std::FILE* nul = _wfopen(L"NUL", L"w");
  ASSERT_NE(nul, nullptr);
  EXPECT_EQ(platform::PrepareEscapes(nul), platform::ConsoleOutput::NotConsole);
  std::fclose(nul);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::PrepareEscapes(file), platform::ConsoleOutput::NotConsole);
  std::fclose(file);

  int fds[2] = {-1, -1};
  ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
  std::FILE* pipe = _fdopen(fds[1], "w");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(platform::PrepareEscapes(pipe), platform::ConsoleOutput::NotConsole);
  std::fclose(pipe);
  _close(fds[0]);
}

// ---- control events through the system's dispatcher ----

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The routine the system starts a thread on for each console event.
using CtrlRoutine = DWORD(WINAPI*)(LPVOID);

CtrlRoutine FindCtrlRoutine() {
  for (const wchar_t* dll : {L"kernelbase.dll", L"kernel32.dll"}) {
    const HMODULE module = GetModuleHandleW(dll);
    const FARPROC routine = module != nullptr ? GetProcAddress(module, "CtrlRoutine") : nullptr;
    if (routine != nullptr) return reinterpret_cast<CtrlRoutine>(reinterpret_cast<void (*)()>(routine));
  }
  return nullptr;
}

UniqueHandle Deliver(CtrlRoutine routine, DWORD event) {
  return UniqueHandle(
      CreateThread(nullptr, 0, routine, reinterpret_cast<LPVOID>(static_cast<DWORD_PTR>(event)), 0, nullptr));
}

// Wine's console delivers an event as Windows does, on a new thread at the dispatcher that runs the
// installed handlers; here the thread is started the same way. (Closing a console window under Wine
// ends its programs without any event, so this is as near as Wine gets to a real close.) On Windows
// the dispatcher would end the process after a close: Wine only.
TEST(ConsoleEventsWin32, TheSystemsDispatcherCancelsCtrlCAtOnceAndHoldsACloseUntilMainEnds) {
  if (!UnderWine()) GTEST_SKIP() << "delivers a close event by hand, which ends the process on Windows";
  const CtrlRoutine routine = FindCtrlRoutine();
  if (routine == nullptr) GTEST_SKIP() << "no CtrlRoutine in kernelbase or kernel32";

  std::atomic<int> cancels{0};
  UniqueHandle close;
  {
    cli::CancelSignals signals([&cancels] { ++cancels; });

    const UniqueHandle ctrlC = Deliver(routine, CTRL_C_EVENT);
    ASSERT_TRUE(ctrlC);
    ASSERT_EQ(WaitForSingleObject(ctrlC.Get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(cancels, 1);

    close = Deliver(routine, CTRL_CLOSE_EVENT);
    ASSERT_TRUE(close);
    while (cancels < 2) Sleep(1);
    // Cancelled, and the dispatcher's thread is held while main winds down.
    EXPECT_EQ(WaitForSingleObject(close.Get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  // The run's CancelSignals has gone without waiting for the held dispatcher (whose lock a removal
  // of the handler would need), and the close is still held...
  EXPECT_EQ(WaitForSingleObject(close.Get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(cancels, 2);
  // ...until main's last object ends.
  { const cli::EndOfMain end; }
  EXPECT_EQ(WaitForSingleObject(close.Get(), 10000), WAIT_OBJECT_0);
}

// ---- the help text ----

TEST(CliHelpWin32, ShowsWindowsPortsPatternsAndEventsAndNoPosixOnes) {
  cli::CliOptions options;
  std::ostringstream help;
  std::ostringstream err;
  ASSERT_EQ(cli::ParseCliOptions({"zol-ke-update-cli", "--help"}, options, help, err), 0);
  const std::string text = help.str();
  for (const char* shown : {"COM3", "\\\\.\\COM12", "--port COM*", "Ctrl-Break", "closing the console window"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing in:\n" << text;
  for (const char* absent : {"SIGHUP", "SIGTERM", "0600", "/dev/", "'COM"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in:\n" << text;
}

// ---- the real program ----

// The build's paths are the host's; Wine reaches them through drive Z:.
std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = platform::WideFromUtf8(path);
  if (!wide.empty() && wide.front() == L'/') {
    for (auto& c : wide)
      if (c == L'/') c = L'\\';
    wide = L"Z:" + wide;
  }
  return wide;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text;
  char chunk[4096];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) text.append(chunk, static_cast<std::size_t>(in.gcount()));
  return text;
}

struct Ran {
  int status = -1; // the exit status; -1 when it could not be started or had to be ended
  std::string output;
};

// Runs a command line without a window. With `capture` its stdout and stderr go into one pipe,
// whose content is returned; without, they are the console the system makes for it. (A pipe rather
// than files: Wine's console host may hold inherited handles a moment after the program ended.)
Ran RunProgram(std::wstring commandLine, bool capture) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle readEnd;
  UniqueHandle writeEnd;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (capture) {
    if (CreatePipe(readEnd.Put(), writeEnd.Put(), &inherit, 0) == 0) return {};
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
  }
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, capture ? TRUE : FALSE, CREATE_NO_WINDOW, nullptr,
                     nullptr, &startup, &info) == 0)
    return {};
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  writeEnd.Reset();
  Ran ran;
  std::thread reader([&] {
    char chunk[4096];
    DWORD n = 0;
    while (capture && ReadFile(readEnd.Get(), chunk, sizeof chunk, &n, nullptr) != 0 && n > 0)
      ran.output.append(chunk, n);
  });
  if (WaitForSingleObject(process.Get(), 180000) != WAIT_OBJECT_0) {
    TerminateProcess(process.Get(), 99);
    WaitForSingleObject(process.Get(), 10000);
    reader.join();
    return ran;
  }
  reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  ran.status = static_cast<int>(code);
  return ran;
}

// A port name with a letter the console's code page 437 has (Ä) and two it lacks (Ø, €). No such
// port exists: the run ends at once with "port not ready".
const std::string cPort = "PORT-\xC3\x84-\xC3\x98-\xE2\x82\xAC";
constexpr int cExitPortNotReady = 10;

class CliWin32 : public ::testing::Test {
protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"ZOL_TEST_FAST_WAITS", L"1");
    cli_ = WindowsPath(ZOL_CLI_EXE);
  }
  void TearDown() override { SetEnvironmentVariableW(L"ZOL_TEST_FAST_WAITS", nullptr); }

  std::wstring CliCommand(const std::vector<std::string>& args) const {
    std::vector<std::wstring> wide{cli_};
    for (const auto& a : args) wide.push_back(platform::WideFromUtf8(a));
    return platform::JoinCommandLine(wide);
  }

  test::Scratch scratch_{u8"zol console J\u00fcrgen"};
  std::wstring cli_;
};

TEST_F(CliWin32, OutputToAPipeHasNoEscapeSequencesAndKeepsItsUtf8) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"one port", {"--port", cPort, "--max-repeats", "0"}},
      {"two ports side by side", {"--port", cPort, "--port", "COM98", "--max-repeats", "0"}},
  };
  for (const Case& c : cases) {
    const Ran ran = RunProgram(CliCommand(c.args), true);
    EXPECT_EQ(ran.status, cExitPortNotReady) << c.what << ":\n" << ran.output;
    EXPECT_EQ(ran.output.find('\x1b'), std::string::npos) << c.what << ":\n" << ran.output;
    EXPECT_NE(ran.output.find(cPort), std::string::npos) << c.what << ":\n" << ran.output;
  }
}

TEST_F(CliWin32, AConsoleShowsEveryLetterWhateverItsCodePage) {
  const fs::path screenFile = scratch_.Dir() / "screen.txt";
  const std::wstring probe = WindowsPath(ZOL_CONSOLE_PROBE);
  std::vector<std::wstring> args{probe, screenFile.wstring(), cli_};
  for (const char* a : {"--port", cPort.c_str(), "--max-repeats", "0"}) args.push_back(platform::WideFromUtf8(a));
  ASSERT_EQ(RunProgram(platform::JoinCommandLine(args), false).status, 0) << "the probe failed";

  std::istringstream screen(ReadAll(screenFile));
  std::string header;
  std::getline(screen, header);
  unsigned exitCode = 0, before = 0, after = 0;
  ASSERT_EQ(std::sscanf(header.c_str(), "exit %u mode-before %u mode-after %u", &exitCode, &before, &after), 3)
      << header;
  EXPECT_EQ(exitCode, static_cast<unsigned>(cExitPortNotReady));
  EXPECT_EQ(after, before) << "the console's mode was not set back";
  const std::string shown = screen.str().substr(header.size() + 1);
  // Written as UTF-16: the letters are there, not the code page's picture of their UTF-8 bytes.
  EXPECT_NE(shown.find(cPort), std::string::npos) << shown;
}

} // namespace
} // namespace zol
