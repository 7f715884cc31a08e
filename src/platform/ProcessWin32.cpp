#include "platform/Process.h"

#include "platform/Arguments.h"
#include "platform/SystemError.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <mutex>

namespace zol::platform {

struct Process::State {
  UniqueHandle process;
  DWORD processId = 0;
  // Kills the child and what it started when its last handle closes: when this object goes, or
  // when this process ends in any way.
  UniqueHandle job;
  UniqueHandle out;
  UniqueHandle err;

  std::mutex mutex; // guards reaped and exit
  bool reaped = false;
  ProcessExit exit;

  HANDLE Pipe(Stream s) const { return s == Stream::Out ? out.Get() : err.Get(); }

  // Notes the end of the child, which has ended. With the lock held.
  void ReapLocked() {
    if (reaped) return;
    DWORD code = 1;
    GetExitCodeProcess(process.Get(), &code);
    exit = {static_cast<int>(code), 0};
    reaped = true;
  }
};

namespace {

Failure StartFailure(DWORD err) { return Fail(SystemErrorText(err), err); }

std::wstring UpperName(const std::wstring& entry) {
  const auto eq = entry.find(L'=', 1); // entries like "=C:=C:\x" begin with '='
  std::wstring n = entry.substr(0, eq);
  for (auto& c : n) c = static_cast<wchar_t>(std::towupper(c));
  return n;
}

// This process's environment with the given entries set (names compared without regard to case),
// as the sorted block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::vector<wchar_t> EnvironmentBlock(const std::vector<EnvironmentEntry>& set) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  std::vector<std::wstring> added;
  for (const auto& e : set) added.push_back(std::wstring(e.name.begin(), e.name.end()) + L"=" + e.value.native());
  std::erase_if(entries, [&](const std::wstring& e) {
    return std::any_of(added.begin(), added.end(), [&](const std::wstring& a) { return UpperName(a) == UpperName(e); });
  });
  entries.insert(entries.end(), added.begin(), added.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) { return UpperName(a) < UpperName(b); });
  std::vector<wchar_t> out;
  for (const auto& e : entries) {
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

// The attribute that lets the child inherit only its own standard handles: pipes made for another
// child at the same moment (on another thread) stay out of it, so each pipe ends when its child
// ends.
class HandleList {
public:
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    std::sort(handles_.begin(), handles_.end());
    handles_.erase(std::unique(handles_.begin(), handles_.end()), handles_.end());
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~HandleList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  // Null when the system refused the list: the child then inherits every inheritable handle.
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

} // namespace

std::vector<EnvironmentEntry> TemporaryFolderEnvironment(const std::filesystem::path& folder) {
  return {{"TEMP", folder}, {"TMP", folder}};
}

Process::Process(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}

Result<Process> Process::Start(const std::vector<std::filesystem::path>& argv, const ProcessOptions& options) {
  if (argv.empty()) return StartFailure(ERROR_INVALID_PARAMETER);
  const std::filesystem::path& program = argv.front();
  auto state = std::make_unique<State>();

  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle outWrite, errWrite;
  if (!CreatePipe(state->out.Put(), outWrite.Put(), &sa, 0)) return StartFailure(GetLastError());
  SetHandleInformation(state->out.Get(), HANDLE_FLAG_INHERIT, 0); // only the write end goes to the child
  if (options.errorPipe) {
    if (!CreatePipe(state->err.Put(), errWrite.Put(), &sa, 0)) return StartFailure(GetLastError());
    SetHandleInformation(state->err.Get(), HANDLE_FLAG_INHERIT, 0);
  }
  UniqueHandle nullDevice(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                      OPEN_EXISTING, 0, nullptr));
  if (!nullDevice) return StartFailure(GetLastError());

  // The command line from the wide arguments as they are: no code page stands between a path and
  // the program.
  std::vector<std::wstring> args;
  for (const auto& a : argv) args.push_back(a.native());
  std::wstring cmdLine = JoinCommandLine(args);
  std::vector<wchar_t> environment;
  if (!options.environment.empty()) environment = EnvironmentBlock(options.environment);

  state->job.Reset(CreateJobObjectW(nullptr, nullptr));
  if (!state->job) return StartFailure(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(state->job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return StartFailure(GetLastError());

  const HANDLE errHandle = options.errorPipe ? errWrite.Get() : nullDevice.Get();
  HandleList inherited({nullDevice.Get(), outWrite.Get(), errHandle});
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = inherited.Get() != nullptr ? sizeof si : sizeof si.StartupInfo;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_SHOW;
  si.StartupInfo.hStdInput = nullDevice.Get(); // never a console to wait on
  si.StartupInfo.hStdOutput = outWrite.Get();
  si.StartupInfo.hStdError = errHandle;
  si.lpAttributeList = inherited.Get();
  // A child without a console gets none at all, not a hidden one: a hidden console window is not
  // reliably hidden (where Windows Terminal hosts consoles it shows one, and closing it would kill
  // the child).
  DWORD console = 0;
  if (options.console == ProcessOptions::Console::None) console = CREATE_NO_WINDOW;
  if (options.console == ProcessOptions::Console::New) console = CREATE_NEW_CONSOLE;
  // Started suspended and put into the job before it runs a single instruction.
  const DWORD flags = console | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                      (inherited.Get() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), cmdLine.data(), nullptr, nullptr, TRUE, flags,
                      environment.empty() ? nullptr : environment.data(), nullptr, &si.StartupInfo, &pi))
    return StartFailure(GetLastError());
  state->process.Reset(pi.hProcess);
  state->processId = pi.dwProcessId;
  UniqueHandle thread(pi.hThread);
  outWrite.Reset(); // the child holds its copies: end of file comes when it closes them
  errWrite.Reset();
  if (!AssignProcessToJobObject(state->job.Get(), state->process.Get())) {
    const DWORD err = GetLastError();
    TerminateProcess(state->process.Get(), 1);
    WaitForSingleObject(state->process.Get(), INFINITE);
    return StartFailure(err);
  }
  ResumeThread(thread.Get());
  return Process(std::move(state));
}

Process::~Process() {
  if (!state_) return;
  bool running = false;
  {
    std::lock_guard lock(state_->mutex);
    running = !state_->reaped;
  }
  if (running) {
    Kill();
    Wait();
  }
}

Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

std::size_t Process::Read(Stream stream, char* buf, std::size_t size) {
  const HANDLE pipe = state_->Pipe(stream);
  if (pipe == nullptr) return 0;
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (!ReadFile(pipe, buf, want, &n, nullptr)) return 0;
  return n;
}

bool Process::ReadAvailable(Stream stream, std::string& out) {
  const HANDLE pipe = state_->Pipe(stream);
  if (pipe == nullptr) return false;
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) return false; // ended
    if (avail == 0) return true;
    std::string buf(avail, '\0');
    DWORD got = 0;
    if (!ReadFile(pipe, buf.data(), avail, &got, nullptr)) return false;
    out.append(buf.data(), got);
  }
}

ProcessExit Process::Wait() {
  WaitForSingleObject(state_->process.Get(), INFINITE);
  std::lock_guard lock(state_->mutex);
  state_->ReapLocked();
  return state_->exit;
}

std::optional<ProcessExit> Process::WaitFor(std::chrono::milliseconds limit, std::optional<Stream>) {
  const auto ms = std::clamp<long long>(limit.count(), 0, static_cast<long long>(INFINITE) - 1);
  if (WaitForSingleObject(state_->process.Get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  state_->ReapLocked();
  return state_->exit;
}

void Process::Interrupt() {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->processId);
}

void Process::Kill() {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) TerminateJobObject(state_->job.Get(), 1);
}

std::filesystem::path RunningProgramPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

} // namespace zol::platform
