/*
 * Starts the child suspended, puts it in a job object and then lets it run, with its output and
 * errors on two pipes. Handles stay in locals until nothing more can fail and pass to the members
 * at the end of the constructor. Wait blocks without holding mutex_, so Interrupt, Kill and
 * WaitReaped can work from other threads meanwhile; reaped_ then tells them that the child has
 * ended. The process handle stays open until the destructor.
 */
#include <stdexcept>
#include <string>

#include "runs/Subprocess.h"
#include "platform/Arguments.h"
#include "platform/SystemError.h"
#include "platform/UniqueHandle.h"
#include "platform/Utf8.h"

namespace zol::runs {

using platform::UniqueHandle;

namespace {

// A job that kills its processes when its last handle closes: when this program ends in any way
// (Task Manager, a time-out of the caller), its runs end with it and let go of their ports.
HANDLE KillOnCloseJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) throw std::runtime_error("cannot create a job object: " + platform::SystemErrorText(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    throw std::runtime_error("cannot set up a job object: " + platform::SystemErrorText(GetLastError()));
  return job.Release();
}

} // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueHandle outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(outRead.Put(), outWrite.Put(), &sa, 0) || !CreatePipe(errRead.Put(), errWrite.Put(), &sa, 0))
    throw std::runtime_error("cannot create a pipe");
  // The read ends belong to the parent alone. A copy inherited by the child would keep the pipe
  // readable, and the child's writes would not fail once the parent has closed its ends.
  SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);

  std::vector<std::wstring> wide;
  for (const auto& a : argv) wide.push_back(platform::WideFromUtf8(a));
  std::wstring cmdLine = platform::JoinCommandLine(wide);
  UniqueHandle job(KillOnCloseJob());

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = outWrite.Get();
  si.hStdError = errWrite.Get();
  // Suspended until it is in the job, so that not even its first instruction runs outside it.
  PROCESS_INFORMATION info{};
  // The command line is passed through data() because CreateProcessW may write into that buffer.
  // Inheritance is on so that the child gets the two write ends, and the new process group lets
  // Interrupt address the child by its process id.
  const BOOL ok = CreateProcessW(wide.front().c_str(), cmdLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, nullptr, &si, &info);
  // Saved first, since closing handles may change the thread's last error.
  const DWORD startError = GetLastError();
  // While the parent holds a write end, ReadFile cannot report the end of the stream, even after
  // the child has exited.
  outWrite.Reset();
  errWrite.Reset();
  if (!ok)
    throw std::runtime_error("cannot start \"" + argv.front() + "\": " + platform::SystemErrorText(startError));
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  if (!AssignProcessToJobObject(job.Get(), process.Get())) {
    const DWORD err = GetLastError();
    // The child is still suspended and has run nothing; without this it would stay behind as a
    // frozen process.
    TerminateProcess(process.Get(), 1);
    WaitForSingleObject(process.Get(), INFINITE);
    throw std::runtime_error("cannot start \"" + argv.front() + "\" in a job: " + platform::SystemErrorText(err));
  }
  ResumeThread(thread.Get());
  info_ = info;
  process.Release();
  thread.Release();
  job_ = job.Release();
  out_ = outRead.Release();
  err_ = errRead.Release();
}

Subprocess::~Subprocess() {
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    running = !reaped_ && info_.hProcess != nullptr;
    if (running) TerminateProcess(info_.hProcess, 1);
  }
  // Called outside the block above because Wait locks mutex_ itself, and std::mutex is not
  // recursive.
  if (running) Wait();
  if (out_ != nullptr) CloseHandle(out_);
  if (err_ != nullptr) CloseHandle(err_);
  if (info_.hThread != nullptr) CloseHandle(info_.hThread);
  if (info_.hProcess != nullptr) CloseHandle(info_.hProcess);
  if (job_ != nullptr) CloseHandle(job_); // ends what the run may have started and left behind
}

std::size_t Subprocess::Read(Stream stream, char* buf, std::size_t size) {
  DWORD n = 0;
  // When the last write end closes, ReadFile fails with a broken pipe; that is the normal end of
  // the stream and gives 0.
  if (!ReadFile(stream == Stream::Out ? out_ : err_, buf, static_cast<DWORD>(size), &n, nullptr)) return 0;
  return n;
}

void Subprocess::Interrupt() {
  std::lock_guard lock(mutex_);
  // CTRL_C cannot be sent to another process group; the updater treats CTRL_BREAK the same.
  if (!reaped_) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, info_.dwProcessId);
}

int Subprocess::Wait() {
  WaitForSingleObject(info_.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info_.hProcess, &code);
  // Locked only after the blocking wait; holding it earlier would stall Interrupt and Kill until
  // the child had ended by itself.
  std::lock_guard lock(mutex_);
  reaped_ = true;
  status_ = static_cast<int>(code);
  reapedChanged_.notify_all();
  return status_;
}

void Subprocess::Kill() {
  std::lock_guard lock(mutex_);
  if (!reaped_ && info_.hProcess != nullptr) TerminateProcess(info_.hProcess, 1);
}

std::string Subprocess::SelfPath(const std::string& argv0) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return argv0;
    // A truncated path returns the full buffer size, so only a smaller n means that the whole path
    // fitted. Otherwise the buffer doubles from 260 to 520 and so on, up to 33280, where the
    // search gives up and returns argv0.
    if (n < buf.size()) {
      buf.resize(n);
      return platform::Utf8FromWide(buf);
    }
    if (buf.size() >= 32768) return argv0;
    buf.resize(buf.size() * 2);
  }
}

} // namespace zol::runs
