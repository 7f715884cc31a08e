#pragma once
// The progress column of the bench table, painted as a bar from the cell's data: one painter for
// all rows instead of a progress bar widget per row (a widget per row costs a repaint and a
// geometry update of its own for every change, and the view would show it wherever the row is).
#include <QStyledItemDelegate>

namespace zol::bench {

class BenchProgressDelegate final : public QStyledItemDelegate {
public:
  // The role holding the percentage (0 .. 100); a cell without it shows no bar.
  static constexpr int cPercentRole = Qt::UserRole + 1;

  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace zol::bench
