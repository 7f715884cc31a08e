/*
 * Runs a child program on Windows with its output and error streams redirected into pipes. The
 * constructor joins the arguments into one quoted UTF-16 command line and keeps the read ends and
 * process handles, on which Read, Interrupt and Wait then work. The destructor ends a child that
 * was not waited for before it closes them; mutex_ guards the reaped_ flag that decides this.
 */
#ifdef _WIN32
#include <stdexcept>
#include <string>

#include "cli/Subprocess.h"

namespace zol::cli {

namespace {

// The first call only measures, the second fills. The length is passed explicitly, so no
// terminator is counted.
std::wstring Widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// One argument quoted by the rules CommandLineToArgvW undoes.
std::wstring Quote(const std::wstring& arg) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: each is doubled and one more escapes the quote,
    // so one backslash and a quote become three backslashes and a quote.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // The closing quote follows, so a trailing run is doubled too; otherwise it would escape that
  // quote.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

} // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &sa, 0) || !CreatePipe(&errRead, &errWrite, &sa, 0))
    throw std::runtime_error("cannot create a pipe");
  // Both ends were created inheritable; the child should get the write ends alone.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring cmdLine;
  for (const auto& a : argv) {
    if (!cmdLine.empty()) cmdLine.push_back(L' ');
    cmdLine += Quote(Widen(a));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  const std::wstring app = Widen(argv.front());
  // CreateProcessW may modify the command line, hence the writable buffer. The new group's id is
  // the process id, which Interrupt passes on.
  const BOOL ok = CreateProcessW(app.c_str(), cmdLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                 nullptr, nullptr, &si, &info_);
  // With the parent's write ends still open, Read would block for ever after the child has ended.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!ok) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    throw std::runtime_error("cannot start \"" + argv.front() + "\" (error " + std::to_string(GetLastError()) + ")");
  }
  out_ = outRead;
  err_ = errRead;
}

Subprocess::~Subprocess() {
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    running = !reaped_ && info_.hProcess != nullptr;
    if (running) TerminateProcess(info_.hProcess, 1);
  }
  // Called outside the block because Wait takes the same mutex.
  if (running) Wait();
  if (out_ != nullptr) CloseHandle(out_);
  if (err_ != nullptr) CloseHandle(err_);
  if (info_.hThread != nullptr) CloseHandle(info_.hThread);
  if (info_.hProcess != nullptr) CloseHandle(info_.hProcess);
}

std::size_t Subprocess::Read(Stream stream, char* buf, std::size_t size) {
  DWORD n = 0;
  // Once the write ends are closed and the pipe is empty ReadFile fails, which is reported as 0,
  // the end of the stream.
  if (!ReadFile(stream == Stream::Out ? out_ : err_, buf, static_cast<DWORD>(size), &n, nullptr)) return 0;
  return n;
}

void Subprocess::Interrupt() {
  std::lock_guard lock(mutex_);
  // CTRL_C cannot be sent to another process group; the updater treats CTRL_BREAK the same.
  if (!reaped_) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, info_.dwProcessId);
}

int Subprocess::Wait() {
  // No lock is held here, so Interrupt can run during the wait. The process handle stays open
  // until the destructor, so a repeated call gets the same code.
  WaitForSingleObject(info_.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info_.hProcess, &code);
  std::lock_guard lock(mutex_);
  reaped_ = true;
  status_ = static_cast<int>(code);
  return status_;
}

std::string Subprocess::SelfPath(const std::string& argv0) {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  // A result equal to the buffer size means the path was cut off.
  if (n == 0 || n >= std::size(buf)) return argv0;
  const int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  return out;
}

} // namespace zol::cli
#endif
