// Test main of the window's udev tests: under umockdev's preload library (see UdevTestMain.cpp),
// one QApplication on the offscreen platform for all tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

#include "UdevTestBed.h"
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
  zol::test::EnterTestBedEnvironment(argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  gPreviousHandler = qInstallMessageHandler(FilterMessages);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  zol::gCommThreadClass = &zol::MakeKECommThread;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
