// The file list as a virtual table: one row per ViewIndex position, produced on demand from the
// catalogue record; nothing is held per row.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

namespace kestory::shell {

// Columns of the file list, in order; the last one is a nameless filler.
enum FileListColumn {
  kColumnName = 0,
  kColumnPath,
  kColumnStatus,
  kColumnSize,
  kColumnCreated,
  kColumnModified,
  kColumnFiller,
  kFileListColumnCount
};

class FileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit FileListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // ShowFiles is about to rebuild ViewIndex: ask for no rows until Show.
  void Clear();
  // ViewIndex holds the rows.
  void Show();
  // The marks of the shown rows changed: repaint them.
  void MarksChanged();
  // One row's content changed.
  void RowChanged(int row);
  // Re-reads the column captions (texts were applied again).
  void CaptionsChanged();

 private:
  bool clearing_ = true;
  std::vector<QIcon> status_icons_;
};

}  // namespace kestory::shell
