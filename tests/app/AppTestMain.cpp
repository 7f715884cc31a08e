// Test main for the window tests: one QApplication on the offscreen platform for all tests, and a
// data folder of the tests' own, so that the runs' history lines never reach the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"

namespace {

QtMessageHandler gPreviousHandler = nullptr;

// The offscreen platform warns about every fixed-size window; the warning says nothing here.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  if (gPreviousHandler != nullptr) gPreviousHandler(type, context, message);
}

} // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  gPreviousHandler = qInstallMessageHandler(FilterMessages);
  const QTemporaryDir data;
  if (!data.isValid()) return 1;
  qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
  QApplication app(argc, argv);
  // Tests close windows without an event loop of their own to end.
  QApplication::setQuitOnLastWindowClosed(false);
  zol::gCommThreadClass = &zol::MakeKECommThread;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
