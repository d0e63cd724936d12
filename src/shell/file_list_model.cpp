/*
 * Presents the global catalogue as a table. Each view row is mapped through ViewIndex to a
 * catalogue position, and data builds that record's text, check state, status dot and row tint on
 * demand. The model holds no rows of its own; clearing_ makes it report zero rows. Clear and Show
 * wrap the flag change in a model reset, and MarksChanged, RowChanged and CaptionsChanged tell the
 * attached views to repaint after the catalogue or the captions change outside the model.
 */
#include "shell/file_list_model.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPixmap>

#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "shell/qt_text.h"

namespace kestory::shell {
namespace {

// Odd rows are tinted (239, 244, 254); even rows stay white.
const QColor kOddRowColour(239, 244, 254);
constexpr int kStatusIconSize = 12;

// One coloured dot per status icon: excellent, good, poor/unknown/encrypted, fair, lost.
std::vector<QIcon> MakeStatusIcons() {
  // data picks a dot by the number StatusIcon returns, so the position here is that number: 0 is
  // green and 4 is red.
  const QColor colours[] = {QColor(0, 160, 60), QColor(120, 190, 40), QColor(230, 190, 0),
                            QColor(240, 130, 0), QColor(210, 30, 30)};
  std::vector<QIcon> icons;
  for (const QColor& colour : colours) {
    QPixmap pixmap(kStatusIconSize, kStatusIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(colour.darker(130));
    // The one-pixel inset keeps the antialiased edge and the darker outline inside the 12-pixel
    // pixmap.
    painter.drawEllipse(1, 1, kStatusIconSize - 2, kStatusIconSize - 2);
    painter.end();
    icons.emplace_back(pixmap);
  }
  return icons;
}

// The Filename caption leaves room for the select-all box drawn over the header.
QString ColumnCaption(int column) {
  switch (column) {
    case kColumnName:
      return QStringLiteral("    ") + QtText(text::kColumnFilename);
    case kColumnPath:
      return QtText(text::kColumnPath);
    case kColumnStatus:
      return QtText(text::kColumnStatus);
    case kColumnSize:
      return QtText(text::kColumnSize);
    case kColumnCreated:
      return QtText(text::kColumnCreated);
    case kColumnModified:
      return QtText(text::kColumnModified);
    default:
      return QString();
  }
}

QString CellText(const FileInfo& record, int column) {
  switch (column) {
    case kColumnName:
      return ToDisplay(record.Name.str());
    case kColumnPath:
      return ToDisplay(record.Path.str());
    case kColumnStatus:
      return ToQt(StatusText(record.Status));
    case kColumnSize:
      return ToQt(FormatSize(record.Size));
    case kColumnCreated:
      return ToQt(FormatDateTime(record.Created));
    case kColumnModified:
      return ToQt(FormatDateTime(record.Modified));
    default:
      return QString();
  }
}

}  // namespace

FileListModel::FileListModel(QObject* parent)
    : QAbstractTableModel(parent), status_icons_(MakeStatusIcons()) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent would be a child of a cell, and this flat table has none; while clearing_ is
  // set the view sees no rows, whatever ViewIndex holds.
  if (parent.isValid() || clearing_)
    return 0;
  return static_cast<int>(ViewIndex.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kFileListColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  // A row outside ViewIndex or the catalogue draws nothing.
  int row = index.row();
  if (clearing_ || row < 0 || row >= static_cast<int>(ViewIndex.size()))
    return {};
  int32_t position = ViewIndex[row];
  if (position < 0 || position >= CatalogueCount)
    return {};
  const FileInfo& record = Catalogue[position];
  switch (role) {
    case Qt::DisplayRole:
      return CellText(record, index.column());
    case Qt::CheckStateRole:
      if (index.column() == kColumnName)
        return record.Checked == 1 ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::DecorationRole: {
      if (index.column() != kColumnName)
        return {};
      int icon = StatusIcon(record.Status);
      if (icon >= 0 && icon < static_cast<int>(status_icons_.size()))
        return status_icons_[icon];
      return {};
    }
    case Qt::BackgroundRole:
      // The tint follows the view row, not the catalogue position, so the stripes alternate in
      // whatever order ViewIndex gives.
      return QBrush(row % 2 == 1 ? kOddRowColour : QColor(Qt::white));
    default:
      return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  return ColumnCaption(section);
}

void FileListModel::Clear() {
  beginResetModel();
  // The flag is set between begin and end, so rowCount and data already return nothing when the
  // view queries again at endResetModel.
  clearing_ = true;
  endResetModel();
}

void FileListModel::Show() {
  beginResetModel();
  clearing_ = false;
  endResetModel();
}

void FileListModel::MarksChanged() {
  // One dataChanged covers the whole table, since tick marks can change on many rows at once, as
  // with the select-all box.
  int rows = rowCount();
  if (rows > 0)
    emit dataChanged(index(0, 0), index(rows - 1, kFileListColumnCount - 1));
}

void FileListModel::RowChanged(int row) {
  // A negative row, or one at or past rowCount (zero while clearing), emits nothing.
  if (row >= 0 && row < rowCount())
    emit dataChanged(index(row, 0), index(row, kFileListColumnCount - 1));
}

void FileListModel::CaptionsChanged() {
  emit headerDataChanged(Qt::Horizontal, 0, kFileListColumnCount - 1);
}

}  // namespace kestory::shell
