#pragma once
// TfrmInfo, the "Overview" window: one row per catalogue entry with firmware name, version,
// platform, print, date and bootloader, and an "OK" button. Shown modally by the main window's
// "Info" menu.
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <string>

#include "app/WindowFrame.h"
#include "firmware/Bl3FileHeader.h"

namespace zol::app {

// The six column texts of one entry: "Firmware", "Version", "Platform", "Print", "Date", "BL".
std::array<std::string, 6> OverviewRowTexts(const TBl3FileHeader& header);

// The list in report view; it lets the window ask how wide a column's widest cell is.
class InfoList final : public QTreeWidget {
  Q_OBJECT

public:
  using QTreeView::sizeHintForColumn;
  using QTreeWidget::QTreeWidget;
};

class TfrmInfo final : public QDialog {
  Q_OBJECT

public:
  explicit TfrmInfo(QWidget* parent = nullptr);

  // Fills the list (entry 0 first when giFirmwareIndex is 0, then the built-in entries from the
  // last to the first), places the window at ALeft, ATop with the outer height AHeight and the
  // client width FitColumns() + 30, and shows it modally. AWidth does not set the width.
  int Execute(int ALeft, int ATop, int AWidth, int AHeight);

  // Everything Execute does before it shows the window.
  void Prepare(int ALeft, int ATop, int AHeight);

  void AddEntryRow(const TBl3FileHeader& header);
  // Gives every column the larger of its header's and its widest cell's width, plus 5 pixels, and
  // returns the sum of the column widths.
  int FitColumns();

  InfoList& List() { return list_; }
  QPushButton& OkButton() { return ok_; }

  static constexpr int cColumnPadding = 5;
  static constexpr int cWidthPadding = 30;

protected:
  void showEvent(QShowEvent* event) override;

private:
  int ClientHeight() const;
  // Places the window by its outer geometry (the corner and height Execute was given). The frame
  // comes from the window manager only after the window is on the screen, so this runs again when
  // it is exposed, moved or resized, until the frame is known.
  void PlaceOuter();

  QPoint outerTopLeft_;
  int outerHeight_ = 0;
  bool framing_ = false;
  FrameWatch frameWatch_{[this] {
    if (framing_) PlaceOuter();
  }};
  QVBoxLayout layout_;
  InfoList list_;
  QWidget panel_;
  QHBoxLayout panelLayout_;
  QPushButton ok_;
};

} // namespace zol::app
