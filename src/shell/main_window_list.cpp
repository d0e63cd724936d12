// The file list's commands: ticks and the total of the ticked files, the select-all box, folder
// ticks, renaming a record and sorting on column clicks.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <array>

#include "app/settings.h"
#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "shell/file_list_model.h"
#include "shell/file_ticks.h"
#include "shell/main_window.h"
#include "shell/navigation_nodes.h"
#include "shell/qt_text.h"

namespace kestory::shell {
namespace {

// Fitting never makes Filename or Path narrower than this.
constexpr int kNarrowestNameColumn = 80;

}  // namespace

// --- File list ticks and sorting ------------------------------------------------------------

void Ttool::RenameCurrentRecord() {
  QModelIndex current = file_list_->currentIndex();
  int row = current.row();
  // ViewIndex maps list rows to catalogue positions; a row without an entry, or one pointing past
  // CatalogueCount, is left alone.
  if (!current.isValid() || row >= static_cast<int>(ViewIndex.size()) ||
      ViewIndex[row] >= CatalogueCount)
    return;
  FileInfo& record = Catalogue[ViewIndex[row]];
  bool confirmed = false;
  QString name =
      QInputDialog::getText(this, QtText(text::kChangeFileName), QtText(text::kEnterNewName),
                            QLineEdit::Normal, ToQt(record.Name.str()), &confirmed);
  // Cancelling leaves the name as it was.
  if (!confirmed)
    return;
  record.Name = PoolName(FromQt(name));
  // Only the renamed row is redrawn.
  file_list_model_->RowChanged(row);
}

void Ttool::UpdateTotalLabel() {
  // A total at or below zero is reset to 0 and the label hidden.
  if (SelectedTotal <= 0) {
    SelectedTotal = 0;
    total_label_->hide();
    return;
  }
  total_label_->setText(QtText(text::kTotalFileSize, FormatSize(SelectedTotal)));
  total_label_->show();
}

void Ttool::AfterTicksChanged() {
  UpdateTotalLabel();
  file_list_model_->MarksChanged();
  // This is called directly rather than posted, so the select-all box matches the ticks at once
  // without its click action.
  HandleCommand(kCommandSelectAllBox, AllShownTicked() ? 1 : 0);
}

void Ttool::ClickFileRow(int row, int column, bool shift) {
  // Only the Filename column changes ticks; a shift-click elsewhere just records the row in
  // LastClickedRow.
  if (column != kColumnName) {
    if (shift)
      LastClickedRow = row;
    return;
  }
  ClickFirstColumn(row, shift);
  AfterTicksChanged();
}

void Ttool::ToggleCurrentRow() {
  QModelIndex current = file_list_->currentIndex();
  if (!current.isValid())
    return;
  ToggleRow(current.row());
  AfterTicksChanged();
}

void Ttool::TickAllFiles(bool tick) {
  TickAllShown(tick);
  AfterTicksChanged();
}

void Ttool::ReverseFileTicks() {
  ReverseShown();
  AfterTicksChanged();
}

void Ttool::TickCurrentFolder(bool tick) {
  QTreeWidgetItem* item = folder_tree_->currentItem();
  if (item == nullptr)
    return;
  int kind = item->data(0, kNodeKindRole).toInt();
  // The root node stands for key 0; any other node carries its folder key in kNodeFolderRole.
  int32_t key = kind == kFolderRootNode ? 0 : item->data(0, kNodeFolderRole).toInt();
  TickFolder(key, tick);
  AfterTicksChanged();
}

void Ttool::SortByColumn(int column, bool ascending) {
  int direction = ascending ? 0 : 1;
  // The same column and direction twice in a row does nothing, and the starting values -1 and 255
  // make the first click always pass.
  if (column == last_sort_column_ && direction == last_sort_direction_)
    return;
  last_sort_column_ = column;
  last_sort_direction_ = direction;
  // A column outside kColumnName..kColumnFiller-1 is remembered but sorts nothing; an empty list
  // stores the sort without sorting.
  if (column < kColumnName || column >= kColumnFiller)
    return;
  ListSortColumn = column;
  ListSortDirection = direction;
  if (ViewIndex.empty())
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SortCatalogue(column, direction);
  RefreshFileList();
  QApplication::restoreOverrideCursor();
}

void Ttool::SaveColumnWidth(int column, int width) {
  // The select-all box sits in the Filename header, so a width change there moves it; only the
  // Filename and Path widths are stored.
  if (column == kColumnName)
    PlaceSelectAllBox();
  if (column != kColumnName && column != kColumnPath)
    return;
  (column == kColumnName ? Settings.cw0 : Settings.cw1) = width;
  SaveSettings(kSettingsGroupGeneral);
}

void Ttool::FitColumnsToContent() {
  QHeaderView* header = file_list_->horizontalHeader();
  std::array<int, kColumnFiller> widths{};
  int total = 0;
  for (int column = 0; column < kColumnFiller; ++column) {
    // The wider of the caption and the texts of the rows the view samples.
    file_list_->resizeColumnToContents(column);
    widths[column] = header->sectionSize(column);
    total += widths[column];
  }
  int available = file_list_->viewport()->width();
  // For example, a viewport of 600 with Filename 300, Path 400 and the other columns 200 gives
  // names 700 and room 400, so Filename gets 400*300/700 = 171 and Path 229, filling 600 exactly.
  // Room never falls below 160, so the columns can still overflow.
  if (total > available) {
    // Filename and Path give way, each in proportion to its content, the short columns do not.
    int names = widths[kColumnName] + widths[kColumnPath];
    int room = std::max(available - (total - names), 2 * kNarrowestNameColumn);
    // The product is taken in 64 bits so that wide columns cannot overflow int.
    int name_width = std::max(kNarrowestNameColumn,
                              static_cast<int>(int64_t{room} * widths[kColumnName] / names));
    widths[kColumnName] = name_width;
    widths[kColumnPath] = std::max(kNarrowestNameColumn, room - name_width);
  }
  for (int column = 0; column < kColumnFiller; ++column)
    header->resizeSection(column, widths[column]);
}

void Ttool::ColumnDragStarted() {
  column_drag_ = true;
  QHeaderView* header = file_list_->horizontalHeader();
  // Clicks are off during the drag so that releasing the border does not sort.
  header->setSectionsClickable(false);
  header->setSortIndicatorShown(false);
}

void Ttool::ColumnDragEnded() {
  column_drag_ = false;
  // Clicks return only when RunTimer fires 100 ms later, and the header's signals are blocked so
  // that restoring the indicator emits no sort signal.
  ArmRunTimer([this] {
    QHeaderView* header = file_list_->horizontalHeader();
    QSignalBlocker quiet(header);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(last_sort_column_,
                             last_sort_direction_ == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
}

void Ttool::PlaceSelectAllBox() {
  QSize hint = select_all_box_->sizeHint();
  // The box sits 4 pixels from the left, centred in the header's height and never above its top.
  int height = file_list_->horizontalHeader()->sizeHint().height();
  select_all_box_->setGeometry(4, std::max(0, (height - hint.height()) / 2), hint.width(),
                               hint.height());
}

}  // namespace kestory::shell
