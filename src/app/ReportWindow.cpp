#include "app/ReportWindow.h"

#include <QCloseEvent>
#include <QScrollBar>

#include "presenter/ReportLine.h"
#include "presenter/StartupOptions.h"

namespace zol::app {

TfrmProtocol::TfrmProtocol(QWidget& mainWindow)
    : QWidget(&mainWindow, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), main_(mainWindow), memo_(this),
      layout_(this) {
  setWindowTitle(QStringLiteral("Report"));
  setAttribute(Qt::WA_QuitOnClose, false);
  memo_.setObjectName(QStringLiteral("memProtocol"));
  memo_.setReadOnly(true);
  memo_.setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_.setWordWrapMode(QTextOption::NoWrap);
  memo_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout_.setContentsMargins(0, 0, 0, 0);
  layout_.addWidget(&memo_);

  const QRect mainFrame = main_.frameGeometry();
  resize(main_.width(), cInitialHeight);
  move(mainFrame.left(), mainFrame.top() + mainFrame.height());
  Clear();
  setVisible(giInternLevel > 0);
}

void TfrmProtocol::Add(const QString& sLine) {
  memo_.appendPlainText(QString::fromStdString(FormatReportLine(sLine.toStdString())));
  QScrollBar* bar = memo_.verticalScrollBar();
  bar->setValue(bar->maximum());
  memo_.horizontalScrollBar()->setValue(0);
}

void TfrmProtocol::Clear() { memo_.clear(); }

void TfrmProtocol::FollowMainWindow() {
  const QRect mainFrame = main_.frameGeometry();
  const QPoint wanted(mainFrame.left(), mainFrame.top() + mainFrame.height());
  if (pos() != wanted) move(wanted);
}

void TfrmProtocol::closeEvent(QCloseEvent* event) {
  // The report has no close button; the user's other ways of closing it (a window manager
  // shortcut) are refused as well. The program itself may close it: when the application quits it
  // asks every window, and a refusal here would keep the program running.
  if (event->spontaneous()) event->ignore();
  else event->accept();
}

} // namespace zol::app
