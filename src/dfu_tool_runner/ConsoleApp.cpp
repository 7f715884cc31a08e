#include "dfu_tool_runner/ConsoleApp.h"

#include "platform/Process.h"

#include <chrono>

namespace zol {

bool ConsoleApp::Execute(const std::vector<std::filesystem::path>& argv) {
  using platform::Process;
  using platform::ProcessOptions;
  ErrorCode = 0;
  ErrorMessage.clear();
  ExitCode = -1;

  ProcessOptions options;
  options.parentDeath = ProcessOptions::ParentDeath::Kill;
  options.console = !Visible        ? ProcessOptions::Console::None
                    : UseNewConsole ? ProcessOptions::Console::New
                                    : ProcessOptions::Console::Shared;
  if (!TempFolder.empty()) options.environment = platform::TemporaryFolderEnvironment(TempFolder);

  // Leaving by any path (an event handler that throws included) ends the program with all it
  // started, so it never runs on unsupervised.
  Result<Process> process = Process::Start(argv, options);
  if (!process) {
    ErrorCode = process.Error().code;
    ErrorMessage = process.Reason();
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxExecTime);
  bool pipeOpen = true;
  std::string chunk;
  auto work = [&] {
    chunk.clear();
    if (pipeOpen) pipeOpen = process->ReadAvailable(Process::Stream::Out, chunk);
    if (OnWork) OnWork(chunk);
  };

  for (;;) {
    // One time slice; it ends early when output arrives, so that no output waits in a full pipe.
    const auto end = process->WaitFor(std::chrono::milliseconds(TimeSlice), Process::Stream::Out);
    work(); // after an end: what the program wrote last
    if (end) {
      ExitCode = end->signal != 0 ? -1 : end->code;
      if (OnComplete) OnComplete();
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (OnComplete) OnComplete();
      process->Kill();
      process->Wait();
      ErrorCode = cErrTimedOut;
      ErrorMessage = "Application timed out";
      return false;
    }
  }
}

} // namespace zol
