#pragma once
// A column of the bench table whose texts are cut in another place than the table's own: a port
// path keeps its beginning and end (ElideMiddle), where a sentence keeps its beginning.
#include <QStyledItemDelegate>

namespace zol::bench {

class BenchElideDelegate final : public QStyledItemDelegate {
public:
  BenchElideDelegate(Qt::TextElideMode mode, QObject* parent) : QStyledItemDelegate(parent), mode_(mode) {}

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = mode_;
  }

private:
  Qt::TextElideMode mode_;
};

} // namespace zol::bench
