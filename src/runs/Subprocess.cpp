#include "runs/Subprocess.h"

#include "platform/Path.h"

#include <exception>

namespace zol::runs {

Result<std::unique_ptr<Subprocess>> Subprocess::Start(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("no program to start");
  std::vector<std::filesystem::path> paths;
  paths.reserve(argv.size());
  try {
    for (const auto& a : argv) paths.push_back(platform::PathFromUtf8(a));
  } catch (const std::exception& e) { // Windows: an argument that is no UTF-8
    return Fail("cannot start \"" + argv.front() + "\": " + e.what());
  }
  platform::ProcessOptions options;
  options.errorPipe = true;
  // A parent that dies without winding its runs up (killed) leaves no run behind: SIGTERM cancels
  // the child's run as Ctrl-C does. The starting thread is the owner's, which lives as long as its
  // runs.
  options.parentDeath = platform::ProcessOptions::ParentDeath::Terminate;
  // The parent's console, where the interrupt reaches the child.
  options.console = platform::ProcessOptions::Console::Shared;
  Result<platform::Process> started = platform::Process::Start(paths, options);
  if (!started) return Fail(platform::CannotStartText(paths.front(), started.Error()), started.Error().code);
  return std::make_unique<Subprocess>(std::move(started).Value());
}

Subprocess::Subprocess(platform::Process process) noexcept : process_(std::move(process)) {}

// The process goes with its member: a child still running is killed and reaped there.
Subprocess::~Subprocess() = default;

std::size_t Subprocess::Read(Stream stream, char* buf, std::size_t size) {
  return process_.Read(stream == Stream::Out ? platform::Process::Stream::Out : platform::Process::Stream::Err, buf,
                       size);
}

void Subprocess::Interrupt() { process_.Interrupt(); }

void Subprocess::Kill() { process_.Kill(); }

int Subprocess::Wait() {
  const int status = process_.Wait().Status();
  std::lock_guard lock(mutex_);
  reaped_ = true;
  reapedChanged_.notify_all();
  return status;
}

bool Subprocess::WaitReaped(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return reapedChanged_.wait_for(lock, timeout, [this] { return reaped_; });
}

std::string Subprocess::SelfPath(const std::string& argv0) {
  const auto path = platform::RunningProgramPath();
  if (path.empty()) return argv0;
  try {
    return platform::Utf8FromPath(path);
  } catch (const std::exception&) {
    return argv0;
  }
}

} // namespace zol::runs
