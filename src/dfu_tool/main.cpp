// zol-ble-dfu: brings new firmware into the BLE module of a logger over its serial line.
#include "dfu_tool/Cli.h"
#include "dfu_tool/CommandLine.h"
#include "dfu_tool/Console.h"
#include "dfu_tool/Interrupt.h"
#include "dfu_tool/WideText.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Status for failures outside the guarded run (log file, port of the hand-over).
constexpr int cExitUnhandled = 3;

void ReportUnhandled(const char* what) {
  std::fprintf(stderr, "zol-ble-dfu: unhandled failure: %s\n", what);
  std::fflush(stderr);
}

// The tool proper, with its program name and arguments as UTF-8.
int Run(const std::string& programName, const std::vector<std::string>& args) {
  try {
    const auto processed = zoldfu::ProcessCommandLine(programName, args);
    if (const int* status = std::get_if<int>(&processed)) {
      return *status;
    }
    return zoldfu::cli(std::get<zoldfu::CliOptions>(processed));
  } catch (const std::exception& e) {
    ReportUnhandled(e.what());
  } catch (...) {
    ReportUnhandled("unknown failure");
  }
  return cExitUnhandled;
}

// The file name of the program as started, or the tool's own name when there is none.
template <typename Char>
std::string ProgramNameOf(int argc, Char** argv) {
  if (argc < 1 || argv[0] == nullptr) {
    return "zol-ble-dfu";
  }
  try {
    return zoldfu::Utf8FromPath(std::filesystem::path(argv[0]).filename());
  } catch (const zoldfu::TextError&) {
    return "zol-ble-dfu";
  }
}

void PrepareProcess() {
#ifndef _WIN32
  // A reader that went away must not kill the run; writes to it just fail.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // SIGINT, SIGTERM and SIGHUP end a run as a failure, with its temporary folder removed.
  zoldfu::InstallInterruptHandlers();
  zoldfu::PrepareStdout();
}

} // namespace

#ifdef _WIN32
// The command line as Windows holds it, in UTF-16 (with -municode): the narrow arguments would
// come through the ANSI code page, which holds few of the letters a folder name may have.
int wmain(int argc, wchar_t** argv) {
  PrepareProcess();
  const std::string programName = ProgramNameOf(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    try {
      args.push_back(zoldfu::Utf8FromWide(argv[i]));
    } catch (const zoldfu::TextError& e) {
      return zoldfu::ReportUsageError(programName,
                                      "Argument " + std::to_string(i) + " is not valid Unicode text: " + e.what());
    }
  }
  return Run(programName, args);
}
#else
int main(int argc, char** argv) {
  PrepareProcess();
  return Run(ProgramNameOf(argc, argv), std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
