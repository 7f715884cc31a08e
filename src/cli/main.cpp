// zol-ke-update-cli: the headless front end of the updater.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CancelSignals.h"
#include "cli/CliRun.h"
#include "platform/Arguments.h"
#include "platform/ConsoleStreams.h"

int main(int argc, char** argv) {
  // A reader that stops early (a pipe into "grep -m1") must not end a run half way.
  zol::cli::KeepRunningOnBrokenPipe();
  // Ends last: a console being closed waits for it, so the run's end is written out before the
  // process goes.
  const zol::cli::EndOfMain endOfMain;
  // Windows: text reaches a console as UTF-16, whatever its code page.
  const zol::platform::ConsoleStreams consoleStreams;
  try {
    // UTF-8 from here on; on Windows read from the wide command line, so every letter survives.
    const std::vector<std::string> args = zol::platform::Utf8Arguments(argc, argv);
    return zol::cli::RunCli(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "zol-ke-update-cli: " << e.what() << '\n';
    return zol::cli::cExitFatal;
  }
}
