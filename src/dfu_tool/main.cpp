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
constexpr int kExitUnhandled = 3;

void reportUnhandled(const char* what) {
  std::fprintf(stderr, "zol-ble-dfu: unhandled failure: %s\n", what);
  std::fflush(stderr);
}

// The tool proper, with its program name and arguments as UTF-8.
int run(const std::string& programName, const std::vector<std::string>& args) {
  try {
    const auto processed = zoldfu::processCommandLine(programName, args);
    if (const int* status = std::get_if<int>(&processed)) {
      return *status;
    }
    return zoldfu::cli(std::get<zoldfu::CliOptions>(processed));
  } catch (const std::exception& e) {
    reportUnhandled(e.what());
  } catch (...) {
    reportUnhandled("unknown failure");
  }
  return kExitUnhandled;
}

// The file name of the program as started, or the tool's own name when there is none.
template <typename Char>
std::string programNameOf(int argc, Char** argv) {
  if (argc < 1 || argv[0] == nullptr) {
    return "zol-ble-dfu";
  }
  try {
    return zoldfu::utf8FromPath(std::filesystem::path(argv[0]).filename());
  } catch (const zoldfu::TextError&) {
    return "zol-ble-dfu";
  }
}

void prepareProcess() {
#ifndef _WIN32
  // A reader that went away must not kill the run; writes to it just fail.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // SIGINT, SIGTERM and SIGHUP end a run as a failure, with its temporary folder removed.
  zoldfu::installInterruptHandlers();
  zoldfu::prepareStdout();
}

} // namespace

#ifdef _WIN32
// The command line as Windows holds it, in UTF-16 (with -municode): the narrow arguments would
// come through the ANSI code page, which holds few of the letters a folder name may have.
int wmain(int argc, wchar_t** argv) {
  prepareProcess();
  const std::string programName = programNameOf(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    try {
      args.push_back(zoldfu::utf8FromWide(argv[i]));
    } catch (const zoldfu::TextError& e) {
      return zoldfu::reportUsageError(programName,
                                      "Argument " + std::to_string(i) + " is not valid Unicode text: " + e.what());
    }
  }
  return run(programName, args);
}
#else
int main(int argc, char** argv) {
  prepareProcess();
  return run(programNameOf(argc, argv), std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
