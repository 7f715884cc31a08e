// zol-ke-update-cli-fastwait: the command line for the tests, the shipped program's sources with a
// clock whose long waits are cut short on request (FastWaits.h).
#include "cli/CliMain.h"
#include "cli/FastWaits.h"

int main(int argc, char** argv) {
  zol::test::FastWaitClock clock;
  return zol::cli::CliMain(argc, argv, zol::test::FastWaitSeams(clock));
}
