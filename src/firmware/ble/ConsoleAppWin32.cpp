#ifdef _WIN32
#include "firmware/ble/ConsoleApp.h"

#include <windows.h>

#include <string>

namespace zol {
namespace {

std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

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

std::string SystemMessage(DWORD err) {
  char* buf = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, err, 0, reinterpret_cast<char*>(&buf), 0, nullptr);
  std::string text = n ? std::string(buf, n) : std::string();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

} // namespace

bool TConsoleApp::Execute(const std::vector<std::string>& argv) {
  ErrorCode = 0;
  ErrorMessage.clear();
  ExitCode = -1;
  auto fail = [this](DWORD err) {
    ErrorCode = err;
    ErrorMessage = SystemMessage(err);
    return false;
  };
  if (argv.empty()) return fail(ERROR_INVALID_PARAMETER);

  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &sa, 0)) return fail(GetLastError());
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0); // only the write end goes to the child

  std::wstring cmdLine;
  for (const auto& a : argv) {
    if (!cmdLine.empty()) cmdLine += L' ';
    cmdLine += QuoteArg(Widen(a));
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = Visible ? SW_SHOW : SW_HIDE;
  si.hStdInput = nullptr;  // not passed
  si.hStdOutput = writeEnd.Get();
  si.hStdError = nullptr;  // not passed
  PROCESS_INFORMATION pi{};
  const DWORD flags = (UseNewConsole ? CREATE_NEW_CONSOLE : 0) | CREATE_NEW_PROCESS_GROUP;
  if (!CreateProcessW(nullptr, cmdLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi))
    return fail(GetLastError());
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  writeEnd.Reset();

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
      TerminateProcess(process.Get(), cErrTimedOut);
      WaitForSingleObject(process.Get(), INFINITE);
      ErrorCode = cErrTimedOut;
      ErrorMessage = "Application timed out";
      return false;
    }
  }
}

} // namespace zol
#endif
