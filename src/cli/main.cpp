// zol-ke-update-cli: the headless front end of the updater.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CancelSignals.h"
#include "cli/CliRun.h"

int main(int argc, char** argv) {
  // A reader that stops early (a pipe into "grep -m1") must not end a run half way.
  zol::cli::KeepRunningOnBrokenPipe();
  try {
    const std::vector<std::string> args(argv, argv + argc);
    return zol::cli::RunCli(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "zol-ke-update-cli: " << e.what() << '\n';
    return zol::cli::cExitFatal;
  }
}
