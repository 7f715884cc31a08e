#include "app/OverviewWindow.h"

#include <QHeaderView>
#include <QShowEvent>
#include <algorithm>
#include <memory>

#include "comm/SharedOptions.h"
#include "firmware/Catalogue.h"
#include "firmware/Names.h"

namespace zol::app {

namespace {

// "%d.%.2d": the minor part with at least two digits.
std::string VersionText(unsigned major, unsigned minor) {
  // Major 2 and minor 5 give "2.05", minor 12 gives "2.12"; a minor above 99 keeps all its digits.
  return std::to_string(major) + (minor < 10 ? ".0" : ".") + std::to_string(minor);
}

} // namespace

// The order must match the header labels set in the constructor.
std::array<std::string, 6> OverviewRowTexts(const TBl3FileHeader& h) {
  return {ClassCodeToName(h.zol_class, h.zol_print),
          VersionText(h.zol_verH, h.zol_verL),
          PlatformCodeToName(h.zol_platform),
          PrintCodeToName(h.zol_print),
          h.zol_date,
          std::to_string(h.zol_bl) + "." + std::to_string(h.zol_bl_ver)};
}

TfrmInfo::TfrmInfo(QWidget* parent)
    : QDialog(parent), layout_(this), list_(this), panel_(this), panelLayout_(&panel_), ok_(&panel_) {
  setWindowTitle(QStringLiteral("Overview"));
  // Closing this dialog must not count as closing the last window, which could end the
  // application.
  setAttribute(Qt::WA_QuitOnClose, false);

  list_.setObjectName(QStringLiteral("lvInfo"));
  list_.setColumnCount(6);
  list_.setHeaderLabels({QStringLiteral("Firmware"), QStringLiteral("Version"), QStringLiteral("Platform"),
                         QStringLiteral("Print"), QStringLiteral("Date"), QStringLiteral("BL")});
  list_.setRootIsDecorated(false);
  list_.setItemsExpandable(false);
  list_.setUniformRowHeights(true);
  list_.setSortingEnabled(false);
  list_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_.setSelectionMode(QAbstractItemView::SingleSelection);
  list_.setSelectionBehavior(QAbstractItemView::SelectRows);
  list_.header()->setSectionsClickable(false);
  list_.header()->setSectionsMovable(false);
  list_.header()->setStretchLastSection(false);

  ok_.setObjectName(QStringLiteral("btnOk"));
  ok_.setText(QStringLiteral("OK"));
  ok_.setDefault(true);
  connect(&ok_, &QPushButton::clicked, this, &QDialog::accept);
  panelLayout_.addStretch(1);
  panelLayout_.addWidget(&ok_);
  panelLayout_.addStretch(1);

  layout_.setContentsMargins(0, 0, 0, 0);
  layout_.setSpacing(0);
  // The window's height comes from Execute, not from what the list would like.
  layout_.setSizeConstraint(QLayout::SetNoConstraint);
  layout_.addWidget(&list_, 1);
  layout_.addWidget(&panel_);
}

void TfrmInfo::AddEntryRow(const TBl3FileHeader& header) {
  const auto texts = OverviewRowTexts(header);
  QStringList columns;
  for (const auto& t : texts) columns << QString::fromStdString(t);
  auto item = std::make_unique<QTreeWidgetItem>(columns);
  list_.addTopLevelItem(item.release()); // the list owns its items
}

int TfrmInfo::FitColumns() {
  int sum = 0;
  for (int col = 0; col < list_.columnCount(); ++col) {
    const int headerWidth = list_.header()->sectionSizeHint(col);
    // An empty list has only its headers to measure. A header of 40 and a widest cell of 62 pixels
    // give a column of 67.
    const int cellWidth = list_.topLevelItemCount() > 0 ? list_.sizeHintForColumn(col) : 0;
    const int width = std::max(headerWidth, cellWidth) + cColumnPadding;
    list_.setColumnWidth(col, width);
    sum += width;
  }
  return sum;
}

void TfrmInfo::Prepare(int ALeft, int ATop, int AHeight) {
  list_.clear();
  if (giFirmwareIndex == 0) AddEntryRow(GetFirmwareHeader(0));
  for (int i = GetFirmwareCount(); i >= 1; --i) AddEntryRow(GetFirmwareHeader(i));

  outerTopLeft_ = QPoint(ALeft, ATop);
  outerHeight_ = AHeight;
  resize(FitColumns() + cWidthPadding, ClientHeight());
  framing_ = true;
  PlaceOuter();
}

int TfrmInfo::ClientHeight() const {
  const QMargins frame = FrameMargins(*this);
  return std::max(1, outerHeight_ - frame.top() - frame.bottom());
}

void TfrmInfo::PlaceOuter() {
  if (height() != ClientHeight()) resize(width(), ClientHeight());
  MoveOuterTo(*this, outerTopLeft_);
  if (isVisible() && !FrameMargins(*this).isNull()) framing_ = false;
}

void TfrmInfo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  frameWatch_.Watch(*this);
  if (framing_) PlaceOuter();
}

int TfrmInfo::Execute(int ALeft, int ATop, int AWidth, int AHeight) {
  static_cast<void>(AWidth); // the width follows the columns
  Prepare(ALeft, ATop, AHeight);
  return exec();
}

} // namespace zol::app
