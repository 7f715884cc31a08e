#include "AppFixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <utility>

#include "comm/CommThread.h"
#include "comm/SharedOptions.h"
#include "firmware/Catalogue.h"

namespace zol::test {

app::MainWindowDeps TestDeps(ScriptedDialogs& dialogs, bool intern, std::vector<std::string> args,
                             std::vector<std::string> ports) {
  app::MainWindowDeps deps;
  // Built front to back: inserting at the front makes GCC 12 warn of a null dereference.
  std::vector<std::string> all = {"zol-ke-update"};
  all.insert(all.end(), args.begin(), args.end());
  deps.args = std::move(all);
  deps.isIntern = [intern] { return intern; };
  deps.listPorts = [ports = std::move(ports)] { return ports; };
  deps.dialogs = &dialogs;
  deps.watchPorts = false;
  return deps;
}

AppWindows::AppWindows(app::MainWindowDeps deps) {
  giFirmwareIndex = -1;
  gbCancel = false;
  gbReadInfoOnly = false;
  gFileHeader = TBl3FileHeader{};
  gsReportText.Clear();
  gsUnitInfoText.Clear();
  main_ = std::make_unique<app::TfrmMain>(std::move(deps));
  main_->show();
  info_ = std::make_unique<app::TfrmInfo>(main_.get());
  main_->SetOverviewWindow(info_.get());
  report_ = std::make_unique<app::TfrmProtocol>(*main_);
  main_->SetReportWindow(report_.get());
  QApplication::processEvents();
}

AppWindows::~AppWindows() {
  // A test that started a worker has waited for it; the report and the overview go before the
  // main window that is their parent.
  main_->SetReportWindow(nullptr);
  main_->SetOverviewWindow(nullptr);
  report_.reset();
  info_.reset();
  main_.reset();
}

QStringList AppWindows::ReportLines() const {
  const QString text = report_->Memo().toPlainText();
  if (text.isEmpty()) return {};
  return text.split(QLatin1Char('\n'));
}

QStringList AppWindows::ReportTexts() const {
  QStringList texts;
  for (const QString& line : ReportLines()) texts << line.mid(12); // "hh-nn-ss -> "
  return texts;
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(pred, static_cast<int>(timeout.count()));
}

void WaitForWorkers() { TCommThread::WaitForAllWorkers(); }

} // namespace zol::test
