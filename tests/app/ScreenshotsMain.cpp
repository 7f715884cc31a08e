// zol-ke-update-shots: creates the updater's windows as the program does, drives them through an
// idle state, an update against a simulated logger on the given port and the overview, and saves
// images of them. Result boxes are answered at once (their texts are printed); sleeps of the run
// are skipped so the run does not wait out its settling time.
//
//   zol-ke-update-shots --port PATH --out DIR [program options such as f:+]
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/Dialogs.h"
#include "app/MainWindow.h"
#include "app/OverviewWindow.h"
#include "app/ReportWindow.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "support/FastClock.h"

namespace {

// Answers every question with "Yes" and closes result boxes at once, printing what they said.
class AutoDialogs final : public zol::gui::IDialogs {
public:
  bool Confirm(QWidget*, const QString& text) override {
    std::printf("question: %s -> Yes\n", qPrintable(text));
    return true;
  }
  void Information(const QString& title, const QString& text, const QString& informative) override {
    std::printf("box [%s]: %s\n", qPrintable(title), qPrintable(text));
    if (!informative.isEmpty()) std::printf("  under it: %s\n", qPrintable(informative));
  }
  void Error(QWidget*, const QString& title, const QString& text) override {
    std::printf("error [%s]: %s\n", qPrintable(title), qPrintable(text));
  }
  QString OpenFile(QWidget*, const QString&) override { return {}; }
};

// The main window with the report window under it, as they stand on the screen.
QImage Composite(QWidget& main, QWidget& report) {
  const QPixmap top = main.grab();
  const QPixmap bottom = report.isVisible() ? report.grab() : QPixmap();
  QImage image(std::max(top.width(), bottom.width()), top.height() + bottom.height(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.drawPixmap(0, 0, top);
  if (!bottom.isNull()) painter.drawPixmap(0, top.height(), bottom);
  return image;
}

bool Save(const QImage& image, const QString& dir, const char* name) {
  const QString path = QDir(dir).filePath(QString::fromLatin1(name));
  const bool ok = image.save(path);
  std::printf("%s %s\n", ok ? "saved" : "FAILED to save", qPrintable(path));
  return ok;
}

} // namespace

int main(int argc, char* argv[]) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  QString port;
  QString outDir = QStringLiteral("docs/screenshots");
  std::vector<std::string> args{"zol-ke-update"};
  const QStringList cmd = QCoreApplication::arguments();
  for (int i = 1; i < cmd.size(); ++i) {
    if (cmd[i] == QLatin1String("--port") && i + 1 < cmd.size()) port = cmd[++i];
    else if (cmd[i] == QLatin1String("--out") && i + 1 < cmd.size()) outDir = cmd[++i];
    else args.push_back(cmd[i].toStdString());
  }
  if (port.isEmpty()) {
    std::fprintf(stderr, "usage: zol-ke-update-shots --port PATH --out DIR [program options]\n");
    return 2;
  }
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
    return 1;
  }

  zol::gCommThreadClass = &zol::MakeKECommThread;
  zol::test::FastClock clock;
  AutoDialogs dialogs;
  zol::app::MainWindowDeps deps;
  deps.args = args;
  deps.dialogs = &dialogs;
  deps.env.clock = &clock;
  zol::app::TfrmMain frmMain(deps);
  frmMain.show();
  zol::app::TfrmInfo frmInfo(&frmMain);
  frmMain.SetOverviewWindow(&frmInfo);
  zol::app::TfrmProtocol frmProtocol(frmMain);
  frmMain.SetReportWindow(&frmProtocol);
  frmMain.cbxPort().setEditText(port);

  bool ok = true;
  bool runningShot = false;
  int status = 0;
  // Mid-run: as soon as the bar passes 40 %.
  QObject::connect(&frmMain.ProgressBar1(), &QProgressBar::valueChanged, &frmMain, [&](int value) {
    if (runningShot || value < 40 || value >= 100) return;
    runningShot = true;
    ok = Save(Composite(frmMain, frmProtocol), outDir, "2-running.png") && ok;
  });

  QTimer::singleShot(200, &frmMain, [&] {
    ok = Save(Composite(frmMain, frmProtocol), outDir, "1-idle.png") && ok;
    frmMain.btnProg().click();
  });
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, &frmMain, [&] {
    if (frmMain.GetPresenter().IsRunning() || !frmMain.GetPresenter().LastOutcome()) return;
    poll.stop();
    ok = Save(Composite(frmMain, frmProtocol), outDir, "3-done.png") && ok;
    if (frmMain.GetPresenter().LastOutcome()->code != 0) status = 1;
    QTimer::singleShot(100, &frmInfo, [&] {
      ok = Save(frmInfo.grab().toImage(), outDir, "4-overview.png") && ok;
      frmInfo.accept();
    });
    frmMain.menInfoFirmwareClick();
    QCoreApplication::exit(0);
  });
  poll.start();
  QApplication::exec();
  zol::TCommThread::WaitForAllWorkers();
  if (!runningShot) std::printf("no image during the run (the run ended before 40%%)\n");
  return ok && runningShot ? status : 1;
}
