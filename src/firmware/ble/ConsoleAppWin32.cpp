#ifdef _WIN32
#include "firmware/ble/ConsoleApp.h"
#include "firmware/ble/WinText.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace zol {
namespace {

// Quotes one argument by the convention that CommandLineToArgvW and the C runtime parse:
// backslashes are literal unless they precede a double quote.
std::wstring QuoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(*it);
    } else {
      out.append(backslashes, L'\\');
      out.push_back(*it);
    }
  }
  out.push_back(L'"');
  return out;
}

class Handle {
public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return h_; }
  HANDLE* Put() { Reset(); return &h_; }
  void Reset() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

private:
  HANDLE h_;
};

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
    ErrorMessage = SystemErrorText(err);
    return false;
  };
  if (argv.empty()) return fail(ERROR_INVALID_PARAMETER);

  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &sa, 0)) return fail(GetLastError());
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0); // only the write end goes to the child

  // The command line from the wide arguments as they are: no code page stands between the
  // temporary folder and the program.
  std::wstring cmdLine;
  for (const auto& a : argv) {
    if (!cmdLine.empty()) cmdLine += L' ';
    cmdLine += QuoteArg(a.native());
  }
  std::vector<wchar_t> environment;
  if (!TempFolder.empty()) environment = EnvironmentWithTemp(TempFolder.native());

  // The job kills the program (and what it starts) when its last handle closes: at the end of this
  // call, or when the updater ends in any way.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.Get()) return fail(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return fail(GetLastError());

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = Visible ? SW_SHOW : SW_HIDE;
  si.hStdInput = nullptr;  // not passed
  si.hStdOutput = writeEnd.Get();
  si.hStdError = nullptr;  // not passed
  PROCESS_INFORMATION pi{};
  // Started suspended and put into the job before it runs a single instruction.
  const DWORD flags = (UseNewConsole ? CREATE_NEW_CONSOLE : 0) | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED |
                      CREATE_UNICODE_ENVIRONMENT;
  if (!CreateProcessW(argv[0].c_str(), cmdLine.data(), nullptr, nullptr, TRUE, flags,
                      environment.empty() ? nullptr : environment.data(), nullptr, &si, &pi))
    return fail(GetLastError());
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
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
#endif
