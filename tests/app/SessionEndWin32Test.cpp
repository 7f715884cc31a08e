// Under Wine, for real: a top-level window whose window procedure answers the session end through
// gui::AnswerSessionEnd as the main window's does, its guard on the real Win32 calls. The session end
// comes from SendMessageW and from "wineboot --end-session", Wine's own end of the session: it asks
// every top-level window, gives up when one refuses, and otherwise tells them the session ends and
// ends their processes. So the window for wineboot lives in a child process (this program, running
// the helper test below), and the test looks at what became of it. Wine has no
// ShutdownBlockReasonCreate (it fails), so the reason on the shutdown screen is shown only through
// the seam; the refusal does not depend on it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "gui/SessionEnd.h"
#include "platform/UniqueHandle.h"
#include "platform/Utf8.h"

namespace zol::app {
namespace {

using namespace std::chrono_literals;

// A top-level window with the main window's answer to the session end. Each WM_QUERYENDSESSION
// ("query") and WM_ENDSESSION ("end 0", "end 1": whether the session ends) is counted and, given a
// log file, written to it at once.
class SessionWindow {
public:
  explicit SessionWindow(std::FILE* log = nullptr) : log_(log) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &SessionWindow::Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZolSessionEndTest";
    static const ATOM registered = ::RegisterClassW(&wc);
    static_cast<void>(registered);
    hwnd_ = ::CreateWindowExW(0, wc.lpszClassName, L"ZOL KE Firmware Update", WS_OVERLAPPEDWINDOW, 0, 0, 240, 120,
                              nullptr, nullptr, wc.hInstance, this);
    if (hwnd_ != nullptr) ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  }
  ~SessionWindow() {
    guard_.reset(); // as the main window's guard goes before its window
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  }
  SessionWindow(const SessionWindow&) = delete;
  SessionWindow& operator=(const SessionWindow&) = delete;

  HWND Hwnd() const { return hwnd_; }
  gui::SessionEndGuard& Guard() { return *guard_; }
  int Queries() const { return queries_; }

private:
  void Note(const char* line) {
    if (log_ == nullptr) return;
    std::fprintf(log_, "%s\n", line);
    std::fflush(log_);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SessionWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == WM_QUERYENDSESSION) {
        ++self->queries_;
        self->Note("query");
      }
      if (message == WM_ENDSESSION) self->Note(wParam != FALSE ? "end 1" : "end 0");
      std::intptr_t answer = 0;
      if (self->guard_ && gui::AnswerSessionEnd(*self->guard_, message, answer)) return answer;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }

  std::FILE* log_;
  int queries_ = 0;
  HWND hwnd_ = nullptr;
  std::optional<gui::SessionEndGuard> guard_{
      std::in_place, gui::MakeShutdownBlock([this] { return reinterpret_cast<std::uintptr_t>(hwnd_); })};
};

constexpr const char* cStateVariable = "ZOL_SESSION_WINDOW_STATE"; // "running" or "idle"
constexpr const char* cLogVariable = "ZOL_SESSION_WINDOW_LOG";

// The child's part: a window in the state the parent asks for, answering messages for a minute.
TEST(SessionEndWin32Helper, DISABLED_WindowForWineboot) {
  const char* state = std::getenv(cStateVariable);
  const char* logPath = std::getenv(cLogVariable);
  ASSERT_TRUE(state != nullptr && logPath != nullptr);
  std::FILE* log = std::fopen(logPath, "a");
  ASSERT_NE(log, nullptr);
  {
    SessionWindow window(log);
    ASSERT_NE(window.Hwnd(), nullptr);
    if (std::string(state) == "running") window.Guard().SetRunning(true, "COM7");
    std::fprintf(log, "ready\n");
    std::fflush(log);
    const ULONGLONG end = ::GetTickCount64() + 60'000;
    while (::GetTickCount64() < end) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    }
  }
  std::fclose(log);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// This program again, running the helper test: a window in the given state in a process of its own.
class ChildWindow {
public:
  ChildWindow(const std::string& state, std::filesystem::path log) : log_(std::move(log)) {
    std::filesystem::remove(log_);
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=SessionEndWin32Helper.*";
    ::SetEnvironmentVariableA(cStateVariable, state.c_str());
    ::SetEnvironmentVariableW(platform::WideFromUtf8(cLogVariable).c_str(), log_.wstring().c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      throw std::runtime_error("cannot start the child window");
    ::CloseHandle(process.hThread);
    process_.Reset(process.hProcess);
  }
  ~ChildWindow() {
    if (Alive()) ::TerminateProcess(process_.Get(), 1);
    ::WaitForSingleObject(process_.Get(), 10'000);
  }
  ChildWindow(const ChildWindow&) = delete;
  ChildWindow& operator=(const ChildWindow&) = delete;

  bool WaitReady() const {
    for (int i = 0; i < 600; ++i) {
      if (Log().find("ready\n") != std::string::npos) return true;
      if (!Alive()) return false;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  bool Alive() const { return ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }
  bool WaitEnded(std::chrono::milliseconds timeout) const {
    return ::WaitForSingleObject(process_.Get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  }
  std::string Log() const { return ReadAll(log_); }

private:
  std::filesystem::path log_;
  platform::UniqueHandle process_;
};

// "wineboot --end-session"; its exit code (0: every program agreed to end the session).
DWORD EndSession() {
  wchar_t command[] = L"wineboot.exe --end-session";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "wineboot cannot be started: " << ::GetLastError();
    return 999;
  }
  ::CloseHandle(process.hThread);
  const platform::UniqueHandle wineboot(process.hProcess);
  DWORD exitCode = 999;
  if (::WaitForSingleObject(wineboot.Get(), 120'000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "wineboot did not end";
    ::TerminateProcess(wineboot.Get(), 999);
  } else {
    ::GetExitCodeProcess(wineboot.Get(), &exitCode);
  }
  return exitCode;
}

std::filesystem::path LogPath(const char* name) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  return std::filesystem::path(temp) / name;
}

TEST(SessionEndWin32, QueryIsRefusedOnlyWhileARunIsActive) {
  SessionWindow window;
  ASSERT_NE(window.Hwnd(), nullptr) << "no window (Wine needs a display)";
  const auto query = [&] { return ::SendMessageW(window.Hwnd(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF); };
  EXPECT_EQ(query(), TRUE); // idle: the window's usual answer
  window.Guard().SetRunning(true, "COM7");
  EXPECT_EQ(query(), FALSE);
  window.Guard().SetRunning(false, "COM7");
  EXPECT_EQ(query(), TRUE);
  EXPECT_EQ(window.Queries(), 3);
}

TEST(SessionEndWin32, WinesSessionEndWaitsForARunningWindow) {
  const ChildWindow child("running", LogPath("zol-session-running.log"));
  ASSERT_TRUE(child.WaitReady()) << child.Log();
  EXPECT_NE(EndSession(), 0u);
  EXPECT_NE(child.Log().find("query\n"), std::string::npos) << child.Log();
  EXPECT_EQ(child.Log().find("end 1"), std::string::npos) << child.Log();
  EXPECT_TRUE(child.Alive());
}

TEST(SessionEndWin32, WinesSessionEndGoesAheadForAnIdleWindow) {
  const ChildWindow child("idle", LogPath("zol-session-idle.log"));
  ASSERT_TRUE(child.WaitReady()) << child.Log();
  EXPECT_EQ(EndSession(), 0u);
  EXPECT_TRUE(child.WaitEnded(30s)); // the session's end ends the program
  EXPECT_NE(child.Log().find("query\nend 1\n"), std::string::npos) << child.Log();
}

} // namespace
} // namespace zol::app
