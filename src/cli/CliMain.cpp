#include "cli/CliMain.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CancelSignals.h"
#include "platform/Arguments.h"
#include "platform/ConsoleStreams.h"

namespace zol::cli {

int CliMain(int argc, char** argv, const CliSeams& seams) {
  // A reader that stops early (a pipe into "grep -m1") must not end a run half way.
  KeepRunningOnBrokenPipe();
  // Ends last: a console being closed waits for it, so the run's end is written out before the
  // process goes.
  const EndOfMain endOfMain;
  // Windows: text reaches a console as UTF-16, whatever its code page.
  const platform::ConsoleStreams consoleStreams;
  try {
    // UTF-8 from here on; on Windows read from the wide command line, so every letter survives.
    const std::vector<std::string> args = platform::Utf8Arguments(argc, argv);
    return RunCli(args, std::cout, std::cerr, seams);
  } catch (const std::exception& e) {
    std::cerr << "zol-ke-update-cli: " << e.what() << '\n';
    return cExitFatal;
  }
}

} // namespace zol::cli
