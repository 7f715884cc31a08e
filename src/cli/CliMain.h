#pragma once
// The whole of the command line's main: the process-wide set-up around RunCli. Every build of the
// program (the shipped one and a test build) has a main of one line over it, and differs only in
// the seams it passes.
#include "cli/CliRun.h"

namespace zol::cli {

int CliMain(int argc, char** argv, const CliSeams& seams);

} // namespace zol::cli
