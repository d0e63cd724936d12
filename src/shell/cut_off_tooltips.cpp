/*
 * Decides for each cell whether the item view cuts its display text off, by measuring the text
 * against the text rectangle the style would paint. Tooltip help events then show the whole text
 * only for cells found cut off.
 */
#include "shell/cut_off_tooltips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace kestory::shell {

QString CutOffTextDelegate::CutOffText(const QAbstractItemView& view,
                                       const QModelIndex& index) const {
  if (!index.isValid())
    return QString();
  QString text = index.data(Qt::DisplayRole).toString();
  if (text.isEmpty())
    return QString();
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = view.visualRect(index);
  option.font = view.font();
  option.fontMetrics = view.fontMetrics();
  // The style option as painting makes it: icon, check box and font of the cell.
  initStyleOption(&option, index);
  QStyle* style = view.style();
  QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, &view);
  // The style keeps a margin on both sides of the text.
  int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  int needed = option.fontMetrics.horizontalAdvance(text) + 2 * margin;
  // Example: a text 180 pixels wide with a margin of 2 needs 184, so a 150-pixel text rectangle
  // gets the tooltip and a 200-pixel one does not.
  return needed > text_rect.width() ? text : QString();
}

bool CutOffTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  QString whole = CutOffText(*view, index);
  // Hides a tooltip still showing from a cut-off cell hovered before; returning true keeps the
  // base delegate from showing a tooltip of its own.
  if (whole.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  QToolTip::showText(event->globalPos(), whole, view, view->visualRect(index));
  return true;
}

}  // namespace kestory::shell
