// Tooltips for list cells whose text does not fit: hovering such a cell shows its whole text;
// a cell whose text is shown whole gets no tooltip.
#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QModelIndex;

namespace kestory::shell {

class CutOffTextDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The whole text of a cell when the view cuts it off at the cell's present width; empty when
  // the text is shown whole.
  QString CutOffText(const QAbstractItemView& view, const QModelIndex& index) const;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

}  // namespace kestory::shell
