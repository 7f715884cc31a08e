// zol-ke-update-shots: creates the updater's windows as the program does, drives them through an
// idle state, an update against a simulated logger on the given port (during the transfer and the
// unit's restart) and the overview, and saves images of them. Result boxes are answered at once
// (their texts are printed); waits of the run are cut short so the run does not wait out its
// settling time. With --fail-port and --held-port it then runs on a logger whose line goes dead
// during the transfer and on a port another program holds, and saves the screen after each with
// the result box open (1024 x 768).
//
//   zol-ke-update-shots --port PATH --out DIR [--fail-port PATH] [--held-port PATH] [options such as f:+]
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui/Dialogs.h"
#include "app/MainWindow.h"
#include "app/OverviewWindow.h"
#include "app/ReportWindow.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "support/FastClock.h"

namespace {

// The screen the failure pictures show.
constexpr int cScreenWidth = 1024;
constexpr int cScreenHeight = 768;

// Answers every question with "Yes" and closes result boxes at once, printing what they said. A
// box asked for with ShowNextBox is the real one, handed to its callback while it is open.
class AutoDialogs final : public zol::gui::IDialogs {
public:
  void ShowNextBox(std::function<void(QMessageBox&)> onOpen) { onOpen_ = std::move(onOpen); }

  bool Confirm(QWidget*, const QString& text) override {
    std::printf("question: %s -> Yes\n", qPrintable(text));
    return true;
  }
  void Information(const QString& title, const QString& text, const QString& informative) override {
    std::printf("box [%s]: %s\n", qPrintable(title), qPrintable(text));
    if (!informative.isEmpty()) std::printf("  under it: %s\n", qPrintable(informative));
    if (!onOpen_) return;
    WhenOpen(std::exchange(onOpen_, nullptr));
    real_.Information(title, text, informative);
  }
  void Error(QWidget*, const QString& title, const QString& text) override {
    std::printf("error [%s]: %s\n", qPrintable(title), qPrintable(text));
  }
  QString OpenFile(QWidget*, const QString&) override { return {}; }

private:
  // Once the box is shown and laid out: the callback, then OK.
  static void WhenOpen(std::function<void(QMessageBox&)> fn) {
    QTimer::singleShot(200, [fn = std::move(fn)] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) {
        WhenOpen(fn);
        return;
      }
      fn(*box);
      box->buttons().first()->click();
    });
  }

  zol::gui::QtDialogs real_;
  std::function<void(QMessageBox&)> onOpen_;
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

// A 1024 x 768 screen with these windows where they stand, the screen's middle in the middle
// (whatever size the platform's screen has). There is no window manager: each window gets a thin
// border and a shadow instead of a frame, so that one can be told from the other.
QImage Screen(const std::vector<QWidget*>& windows) {
  QImage image(cScreenWidth, cScreenHeight, QImage::Format_RGB32);
  image.fill(QColor(0x4a, 0x5a, 0x6a));
  QPainter painter(&image);
  const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
  const QPoint shift = QPoint(cScreenWidth / 2, cScreenHeight / 2) - centre;
  for (QWidget* w : windows) {
    if (!w->isVisible()) continue;
    const QRect place = w->geometry().translated(shift);
    painter.fillRect(place.translated(4, 4), QColor(0, 0, 0, 90));
    painter.drawPixmap(place.topLeft(), w->grab());
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.drawRect(place.adjusted(-1, -1, 0, 0));
  }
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
  QString failPort;
  QString heldPort;
  QString outDir = QStringLiteral("docs/screenshots");
  std::vector<std::string> args{"zol-ke-update"};
  const QStringList cmd = QCoreApplication::arguments();
  for (int i = 1; i < cmd.size(); ++i) {
    if (cmd[i] == QLatin1String("--port") && i + 1 < cmd.size()) port = cmd[++i];
    else if (cmd[i] == QLatin1String("--fail-port") && i + 1 < cmd.size()) failPort = cmd[++i];
    else if (cmd[i] == QLatin1String("--held-port") && i + 1 < cmd.size()) heldPort = cmd[++i];
    else if (cmd[i] == QLatin1String("--out") && i + 1 < cmd.size()) outDir = cmd[++i];
    else args.push_back(cmd[i].toStdString());
  }
  if (port.isEmpty()) {
    std::fprintf(stderr, "usage: zol-ke-update-shots --port PATH --out DIR [--fail-port PATH] [--held-port PATH] "
                         "[program options]\n");
    return 2;
  }
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
    return 1;
  }

  zol::gCommThreadClass = &zol::MakeKECommThread;
  // The unit's restart (25 s) lasts 1 s: long enough to be seen counting down.
  zol::test::FastClock clock(0.04);
  AutoDialogs dialogs;
  zol::app::MainWindowDeps deps;
  deps.args = args;
  deps.dialogs = &dialogs;
  deps.env.clock = &clock;
  deps.historyFile = std::string(); // pictures are no runs to record
  zol::app::TfrmMain frmMain(deps);
  frmMain.show();
  zol::app::TfrmInfo frmInfo(&frmMain);
  frmMain.SetOverviewWindow(&frmInfo);
  zol::app::TfrmProtocol frmProtocol(frmMain);
  frmMain.SetReportWindow(&frmProtocol);
  frmMain.cbxPort().setEditText(port);

  bool ok = true;
  bool runningShot = false;
  bool restartShot = false;
  int status = 0;
  // Mid-run: as soon as the bar passes 40 %.
  QObject::connect(&frmMain.ProgressBar1(), &QProgressBar::valueChanged, &frmMain, [&](int value) {
    if (runningShot || value < 40 || value >= 100) return;
    runningShot = true;
    ok = Save(Composite(frmMain, frmProtocol), outDir, "2-running.png") && ok;
  });

  // The runs after the update, each ending in its box on the screen.
  struct FailingRun {
    QString port;
    std::int32_t code;
    const char* picture;
  };
  std::vector<FailingRun> failing;
  if (!failPort.isEmpty()) failing.push_back({failPort, zol::cEX_KE_TIMEOUT, "6-failed-transfer.png"});
  if (!heldPort.isEmpty()) failing.push_back({heldPort, zol::cEX_PORT, "7-port-in-use.png"});
  std::size_t next = 0;
  const auto startFailing = [&] {
    const FailingRun& run = failing[next];
    frmMain.cbxPort().setEditText(run.port);
    dialogs.ShowNextBox([&, picture = run.picture](QMessageBox& box) {
      ok = Save(Screen({&frmMain, &frmProtocol, &box}), outDir, picture) && ok;
    });
    frmMain.btnProg().click();
  };

  QTimer::singleShot(200, &frmMain, [&] {
    ok = Save(Composite(frmMain, frmProtocol), outDir, "1-idle.png") && ok;
    frmMain.btnProg().click();
  });
  bool updateDone = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &frmMain, [&] {
    // During the unit's restart: the bar counts it down.
    const auto note = frmMain.ProgressBarNote();
    if (!restartShot && note && note->text.starts_with("Unit restarting")) {
      restartShot = true;
      ok = Save(Composite(frmMain, frmProtocol), outDir, "5-restarting.png") && ok;
    }
    if (QApplication::activeModalWidget() != nullptr) return; // a box or the overview is open
    if (frmMain.GetPresenter().IsRunning() || !frmMain.GetPresenter().LastOutcome()) return;
    const auto& outcome = *frmMain.GetPresenter().LastOutcome();
    if (!updateDone) {
      updateDone = true;
      ok = Save(Composite(frmMain, frmProtocol), outDir, "3-done.png") && ok;
      if (outcome.code != zol::cNT_DONE) status = 1;
      QTimer::singleShot(100, &frmInfo, [&] {
        ok = Save(frmInfo.grab().toImage(), outDir, "4-overview.png") && ok;
        frmInfo.accept();
      });
      frmMain.menInfoFirmwareClick(); // returns once the overview is closed
    } else {
      if (outcome.value != failing[next].code) {
        std::printf("the run on %s ended with error code %d, not %d\n", qPrintable(failing[next].port), outcome.value,
                    failing[next].code);
        status = 1;
      }
      ++next;
    }
    if (next < failing.size()) startFailing();
    else QCoreApplication::exit(0);
  });
  poll.start();
  QApplication::exec();
  zol::TCommThread::WaitForAllWorkers();
  if (!runningShot) std::printf("no image during the run (the run ended before 40%%)\n");
  if (!restartShot) std::printf("no image during the unit's restart\n");
  return ok && runningShot && restartShot ? status : 1;
}
