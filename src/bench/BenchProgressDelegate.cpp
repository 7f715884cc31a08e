/*
 * Draws the ordinary cell first and then, where the cell holds a percentage, the style's own
 * progress bar over it.
 */
#include "bench/BenchProgressDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <algorithm>

namespace zol::bench {

void BenchProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index); // the row's background
  const QVariant percent = index.data(cPercentRole);
  if (!percent.isValid()) return;
  QStyleOptionProgressBar bar;
  bar.initFrom(option.widget);
  // The inset lets the row's colour show round the bar: a cell of 80 by 24 gets a bar of 74 by 20.
  bar.rect = option.rect.adjusted(3, 2, -3, -2);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = std::clamp(percent.toInt(), 0, 100);
  bar.text = QString::number(bar.progress) + QLatin1Char('%');
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.state |= QStyle::State_Horizontal;
  // Without a widget the application's style draws the bar.
  const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}

} // namespace zol::bench
