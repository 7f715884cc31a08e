// zol-ke-update: the updater's window. Creates the main window, then the overview and the report
// window, and runs the event loop until the main window closes.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/MainWindow.h"
#include "app/OverviewWindow.h"
#include "app/ReportWindow.h"
#include "comm/CommThread.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);

  zol::gCommThreadClass = &zol::MakeKECommThread;

  zol::app::TfrmMain frmMain;
  frmMain.show();
  zol::app::TfrmInfo frmInfo(&frmMain);
  frmMain.SetOverviewWindow(&frmInfo);
  zol::app::TfrmProtocol frmProtocol(frmMain);
  frmMain.SetReportWindow(&frmProtocol);

  const int status = QApplication::exec();

  if (frmMain.RunAbandoned()) {
    // The user closed the window during a run and chose to abandon it: end the process now,
    // without waiting for the worker (which still holds the port and posts to this window).
    std::fflush(nullptr);
    std::_Exit(status);
  }
  zol::TCommThread::WaitForAllWorkers();
  return status;
}
