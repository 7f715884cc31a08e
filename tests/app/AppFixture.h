#pragma once
// The three windows as the program creates them (main, overview, report), built with test seams,
// and small helpers shared by the window tests.
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedDialogs.h"
#include "app/MainWindow.h"
#include "app/OverviewWindow.h"
#include "app/ReportWindow.h"

namespace zol::test {

// Seams for a main window under test: no port watcher, the given internal mode, command line and
// port list, boxes answered by dialogs.
app::MainWindowDeps TestDeps(ScriptedDialogs& dialogs, bool intern, std::vector<std::string> args = {},
                             std::vector<std::string> ports = {});

class AppWindows {
public:
  // Resets the shared options, creates and shows the main window, then the overview and the report
  // window, in the program's order.
  explicit AppWindows(app::MainWindowDeps deps);
  ~AppWindows();
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  app::TfrmMain& Main() { return *main_; }
  app::TfrmInfo& Info() { return *info_; }
  app::TfrmProtocol& Report() { return *report_; }

  // The report's lines as shown, and without their "hh-nn-ss -> " stamps.
  QStringList ReportLines() const;
  QStringList ReportTexts() const;

private:
  std::unique_ptr<app::TfrmMain> main_;
  std::unique_ptr<app::TfrmInfo> info_;
  std::unique_ptr<app::TfrmProtocol> report_;
};

// Runs the event loop until pred holds or the time-out passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

// Waits until no worker runs any more (after a test that started one).
void WaitForWorkers();

} // namespace zol::test
