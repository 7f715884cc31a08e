// zol-ke-update-cli: the headless front end of the updater, with the real clock.
#include "cli/CliMain.h"

int main(int argc, char** argv) { return zol::cli::CliMain(argc, argv, {}); }
