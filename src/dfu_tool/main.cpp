// zol-ble-dfu: brings new firmware into the BLE module of a logger over its serial line.
#include "dfu_tool/Cli.h"
#include "dfu_tool/CommandLine.h"
#include "dfu_tool/Console.h"
#include "dfu_tool/Interrupt.h"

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

} // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  // A reader that went away must not kill the run; writes to it just fail.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // SIGINT, SIGTERM and SIGHUP end a run as a failure, with its temporary folder removed.
  zoldfu::installInterruptHandlers();
  zoldfu::prepareStdout();
  const std::string programName =
      argc > 0 && argv[0] != nullptr ? std::filesystem::path(argv[0]).filename().string() : "zol-ble-dfu";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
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
