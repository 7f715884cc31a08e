// zol-ke-update: the updater's window. Creates the main window, then the overview and the report
// window, and runs the event loop until the main window closes.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/MainWindow.h"
#include "app/OverviewWindow.h"
#include "gui/ParentConsole.h"
#include "app/ReportWindow.h"
#include "gui/TerminationSignals.h"
#include "comm/CommThread.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "options/StartupOptions.h"
#include "ZolVersion.h"

namespace {

// The help text; the lines on internal mode are the command line's as well.
std::string HelpText() {
  return std::string("Usage: zol-ke-update [OPTION]...\n"
                     "Brings new firmware into the communication unit (WLAN or BLE module) of a ZOL data logger\n"
                     "attached to a serial port: choose the port and press Update.\n"
                     "\n"
                     "Options, each one argument of prefix and value (prefixes in any letter case):\n"
                     "  cc:-       (internal mode) choose the firmware without comparing the unit's class\n"
                     "  mf:+       the update clears the logger's measurements (mf:- the opposite)\n"
                     "  f:+        (internal mode) file functions\n"
                     "  --help     print this help and exit\n"
                     "  --version  print the version and exit\n"
                     "Other arguments are ignored.\n"
                     "\n") +
         zol::cInternalModeHelp +
         "The port field offers the USB serial adapters of the logger's kind; any other port name may\n"
         "be typed in. The headless updater is zol-ke-update-cli.\n";
}

// --help and --version are answered before the window is created, so they need no display.
int InfoOption(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const bool help = std::strcmp(argv[i], "--help") == 0;
    const bool version = std::strcmp(argv[i], "--version") == 0;
    if (!help && !version) continue;
    zol::gui::UseParentConsole();
    const bool written =
        help ? std::fputs(HelpText().c_str(), stdout) >= 0 : std::printf("zol-ke-update %s\n", zol::cZolVersion) > 0;
    return written && std::fflush(stdout) == 0 ? 0 : 1;
  }
  return -1;
}

} // namespace

int main(int argc, char* argv[]) {
  if (const int status = InfoOption(argc, argv); status >= 0) return status;
  QApplication app(argc, argv);
  // The program ends when the main window closes, not when the last window does (the report
  // window has no close button).
  QApplication::setQuitOnLastWindowClosed(false);

  zol::gCommThreadClass = &zol::MakeKECommThread;

  zol::app::TfrmMain frmMain;
  frmMain.show();
  zol::app::TfrmInfo frmInfo(&frmMain);
  frmMain.SetOverviewWindow(&frmInfo);
  zol::app::TfrmProtocol frmProtocol(frmMain);
  frmMain.SetReportWindow(&frmProtocol);

  QObject::connect(&frmMain, &zol::app::TfrmMain::Closed, &app, [] { QCoreApplication::exit(0); });
  // SIGTERM, SIGHUP, SIGINT: end as closing with "Yes" does.
  zol::gui::TerminationSignals termination;
  QObject::connect(&termination, &zol::gui::TerminationSignals::Received, &frmMain,
                   [&frmMain](int) { frmMain.EndWithoutQuestion(); });

  const int status = QApplication::exec();

  if (frmMain.RunAbandoned()) {
    // The window was closed during a run: end the process now, without waiting for the worker
    // (which still holds the port and posts to this window). The system closes the port.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  zol::TCommThread::WaitForAllWorkers();
  return status;
}
