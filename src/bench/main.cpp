// zol-ke-bench: the bench window. Every logger plugged into this PC gets its update, each by a run
// of zol-ke-update-cli (from this program's folder) as a child process.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "gui/ParentConsole.h"
#include "gui/TerminationSignals.h"
#include "bench/BenchOptions.h"
#include "bench/BenchWindow.h"

namespace {

std::vector<std::string> Utf8Args(int argc, char* argv[]) {
  std::vector<std::string> args(argv, argv + argc);
  return args;
}

} // namespace

int main(int argc, char* argv[]) {
  // --help and --version need no display.
  if (const auto text = zol::bench::HelpOrVersion(Utf8Args(argc, argv))) {
    zol::gui::UseParentConsole();
    return std::fputs(text->c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("zol-ke-bench"));
  QApplication::setOrganizationName(QStringLiteral("Quendaro"));

  // Qt has taken its own options out; on Windows its arguments come from the wide command line.
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
  const auto parsed = zol::bench::ParseBenchOptions(args);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    zol::gui::UseParentConsole();
    std::fprintf(stderr, "zol-ke-bench: %s\nzol-ke-bench --help gives the options.\n", error->c_str());
    QMessageBox::critical(nullptr, QStringLiteral("ZOL KE Bench"),
                          QString::fromStdString(*error) +
                              QStringLiteral("\n\nzol-ke-bench --help gives the options."));
    return 2;
  }
#ifdef _WIN32
  const QString cli = QStringLiteral("/zol-ke-update-cli.exe");
#else
  const QString cli = QStringLiteral("/zol-ke-update-cli");
#endif
  const std::string program = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + cli).toStdString();

  zol::bench::BenchWindow window(std::get<zol::bench::BenchOptions>(parsed), program);
  window.show();
  QObject::connect(&window, &zol::bench::BenchWindow::Closed, &app, [] { QCoreApplication::exit(0); });
  // SIGTERM, SIGHUP, SIGINT: end as closing with "Yes" does.
  zol::gui::TerminationSignals termination;
  QObject::connect(&termination, &zol::gui::TerminationSignals::Received, &window,
                   [&window](int) { window.EndWithoutQuestion(); });
  return QApplication::exec();
}
