#include "firmware/ble/ConsoleApp.h"
#include "platform/Arguments.h"
#include "platform/SystemError.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace zol {
namespace {

using platform::UniqueHandle;

// The updater's environment with TMP and TEMP set to folder (names compared without regard to
// case), as the sorted block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::vector<wchar_t> EnvironmentWithTemp(const std::wstring& folder) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  auto nameOf = [](const std::wstring& e) {
    const auto eq = e.find(L'=', 1); // entries like "=C:=C:\x" begin with '='
    std::wstring n = e.substr(0, eq);
    for (auto& c : n) c = static_cast<wchar_t>(std::towupper(c));
    return n;
  };
  std::erase_if(entries, [&](const std::wstring& e) { return nameOf(e) == L"TMP" || nameOf(e) == L"TEMP"; });
  entries.push_back(L"TEMP=" + folder);
  entries.push_back(L"TMP=" + folder);
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const std::wstring& a, const std::wstring& b) { return nameOf(a) < nameOf(b); });
  std::vector<wchar_t> out;
  for (const auto& e : entries) {
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

} // namespace

bool TConsoleApp::Execute(const std::vector<std::filesystem::path>& argv) {
  ErrorCode = 0;
  ErrorMessage.clear();
  ExitCode = -1;
  auto fail = [this](DWORD err) {
    ErrorCode = err;
    ErrorMessage = platform::SystemErrorText(err);
    return false;
  };
  if (argv.empty()) return fail(ERROR_INVALID_PARAMETER);

  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle readEnd, writeEnd;
  if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &sa, 0)) return fail(GetLastError());
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0); // only the write end goes to the child
  UniqueHandle nullDevice(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                      OPEN_EXISTING, 0, nullptr));
  if (!nullDevice) return fail(GetLastError());

  // The command line from the wide arguments as they are: no code page stands between the
  // temporary folder and the program.
  std::vector<std::wstring> args;
  for (const auto& a : argv) args.push_back(a.native());
  std::wstring cmdLine = platform::JoinCommandLine(args);
  std::vector<wchar_t> environment;
  if (!TempFolder.empty()) environment = EnvironmentWithTemp(TempFolder.native());

  // The job kills the program (and what it starts) when its last handle closes: at the end of this
  // call, or when the updater ends in any way.
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.Get()) return fail(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return fail(GetLastError());

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;
  si.hStdInput = nullDevice.Get();  // not passed: the null device, never a console to wait on
  si.hStdOutput = writeEnd.Get();
  si.hStdError = nullDevice.Get();
  PROCESS_INFORMATION pi{};
  // Started suspended and put into the job before it runs a single instruction. A tool that is
  // not to be seen gets no console at all: its output goes to the pipe, and a hidden console
  // window is not reliably hidden (where Windows Terminal hosts consoles it shows one, and closing
  // it would kill the tool in the middle of programming).
  const DWORD console = Visible ? (UseNewConsole ? CREATE_NEW_CONSOLE : 0) : CREATE_NO_WINDOW;
  const DWORD flags = console | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  if (!CreateProcessW(argv[0].c_str(), cmdLine.data(), nullptr, nullptr, TRUE, flags,
                      environment.empty() ? nullptr : environment.data(), nullptr, &si, &pi))
    return fail(GetLastError());
  UniqueHandle process(pi.hProcess);
  UniqueHandle thread(pi.hThread);
  writeEnd.Reset();
  if (!AssignProcessToJobObject(job.Get(), process.Get())) {
    const DWORD err = GetLastError();
    TerminateProcess(process.Get(), err);
    WaitForSingleObject(process.Get(), INFINITE);
    return fail(err);
  }
  ResumeThread(thread.Get());

  std::string chunk;
  auto work = [&] {
    chunk.clear();
    DWORD avail = 0;
    while (PeekNamedPipe(readEnd.Get(), nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
      std::string buf(avail, '\0');
      DWORD got = 0;
      if (!ReadFile(readEnd.Get(), buf.data(), avail, &got, nullptr) || got == 0) break;
      chunk.append(buf.data(), got);
    }
    if (OnWork) OnWork(chunk);
  };

  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const DWORD wr = WaitForSingleObject(process.Get(), TimeSlice);
    if (wr == WAIT_OBJECT_0) {
      work();
      DWORD code = 0;
      GetExitCodeProcess(process.Get(), &code);
      ExitCode = static_cast<int>(code);
      if (OnComplete) OnComplete();
      return true;
    }
    work();
    if (GetTickCount64() - start >= MaxExecTime) {
      if (OnComplete) OnComplete();
      TerminateJobObject(job.Get(), cErrTimedOut);
      WaitForSingleObject(process.Get(), INFINITE);
      ErrorCode = cErrTimedOut;
      ErrorMessage = "Application timed out";
      return false;
    }
  }
}

} // namespace zol
