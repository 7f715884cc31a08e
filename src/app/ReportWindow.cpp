#include "app/ReportWindow.h"

#include <QCloseEvent>
#include <QScrollBar>
#include <QShowEvent>

#include "presenter/ReportLine.h"
#include "options/StartupOptions.h"

namespace zol::app {

TfrmProtocol::TfrmProtocol(QWidget& mainWindow)
    : QWidget(&mainWindow, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), main_(mainWindow), memo_(this),
      layout_(this) {
  setWindowTitle(QStringLiteral("Report"));
  setAttribute(Qt::WA_QuitOnClose, false);
  // The main window keeps the keyboard focus at start, so a port can be typed at once.
  setAttribute(Qt::WA_ShowWithoutActivating);
  memo_.setObjectName(QStringLiteral("memProtocol"));
  memo_.setReadOnly(true);
  memo_.setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_.setWordWrapMode(QTextOption::NoWrap);
  memo_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout_.setContentsMargins(0, 0, 0, 0);
  layout_.addWidget(&memo_);

  resize(main_.width(), cInitialHeight);
  FollowMainWindow();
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
  const QRect mainOuter = OuterGeometry(main_);
  const QPoint wanted(mainOuter.left(), mainOuter.top() + mainOuter.height());
  if (OuterGeometry(*this).topLeft() != wanted) MoveOuterTo(*this, wanted);
}

void TfrmProtocol::PlaceWhileFraming() {
  if (!framing_ || !isVisible()) return;
  FollowMainWindow();
  if (!FrameMargins(*this).isNull() && !FrameMargins(main_).isNull()) framing_ = false;
}

void TfrmProtocol::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ownFrame_.Watch(*this);
  mainFrame_.Watch(main_);
  PlaceWhileFraming();
}

void TfrmProtocol::closeEvent(QCloseEvent* event) {
  // The report has no close button; the user's other ways of closing it (a window manager
  // shortcut) are refused as well. The program itself may close it: when the application quits it
  // asks every window, and a refusal here would keep the program running.
  if (event->spontaneous()) event->ignore();
  else event->accept();
}

} // namespace zol::app
