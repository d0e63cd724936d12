// The main window during a scan: the status log and progress, the scan and idle states, the drive
// tree, and the Folders and Types trees built as each drive is scanned.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBox>
#include <QTreeWidget>

#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "catalogue/types_tree.h"
#include "disk/drives.h"
#include "platform/device.h"
#include "platform/volumes.h"
#include "shell/button_looks.h"
#include "shell/device_watcher.h"
#include "shell/file_list_model.h"
#include "shell/file_ticks.h"
#include "shell/main_window.h"
#include "shell/navigation_nodes.h"
#include "shell/preview_panel.h"
#include "shell/qt_text.h"
#include "shell/top_band.h"

namespace kestory::shell {
namespace {

// The icons of live and deleted folders, made once per drive: a folder tree may hold hundreds of
// thousands of folders, and the style draws an icon afresh on every request.
struct FolderIcons {
  QIcon live;
  QIcon deleted;
};

FolderIcons MakeFolderIcons(const QWidget* widget) {
  QIcon live = widget->style()->standardIcon(QStyle::SP_DirIcon);
  // The deleted icon is the live folder icon drawn once at 16 by 16 in the Disabled mode, so every
  // deleted folder shares one greyed pixmap.
  return {live, QIcon(live.pixmap(16, 16, QIcon::Disabled))};
}

// The items of a folder's subfolders, built apart from the tree (so the tree is told once, not
// once per folder).
QList<QTreeWidgetItem*> FolderItems(const FolderIcons& icons, const FolderNode& node) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(node.Children.size()));
  for (const FolderNode& child : node.Children) {
    // A child with no folder record gets no item, and neither do its children, since the recursion
    // goes only through items that are made.
    if (child.Folder == nullptr)
      continue;
    auto* item = new QTreeWidgetItem(QStringList(ToDisplay(child.Folder->Name)));
    item->setData(0, kNodeKindRole, kFolderNode);
    item->setData(0, kNodeFolderRole, child.Folder->FolderId);
    item->setData(0, kNodeLetterRole, static_cast<int>(child.Folder->Letter));
    item->setIcon(0, child.Folder->Deleted ? icons.deleted : icons.live);
    // The whole subtree is built before this item is returned; the stored kind, folder id and
    // letter are what OnFolderSelected reads back.
    item->addChildren(FolderItems(icons, child));
    items.append(item);
  }
  return items;
}

}  // namespace

// --- Status log and progress --------------------------------------------------------------

int Ttool::AppendStatusLine(const std::string& text) {
  // Adding any line switches the lower area to the status log, hiding the preview panel.
  ShowStatusPanel();
  auto* item = new QTreeWidgetItem(status_log_, QStringList(ToQt(text)));
  status_log_->scrollToItem(item);
  // The returned position is what DeleteStatusLine takes; it stays right only while no earlier
  // line is removed.
  return status_log_->indexOfTopLevelItem(item);
}

void Ttool::DeleteStatusLine(int index) {
  // takeTopLevelItem gives null for a position out of range, and deleting null does nothing.
  delete status_log_->takeTopLevelItem(index);
}

void Ttool::ReplaceLastStatusLine(const std::string& text) {
  int count = status_log_->topLevelItemCount();
  // With an empty log the replacement becomes an append, so the text is still shown.
  if (count == 0) {
    AppendStatusLine(text);
    return;
  }
  QTreeWidgetItem* last = status_log_->topLevelItem(count - 1);
  last->setText(0, ToQt(text));
  status_log_->scrollToItem(last);
}

void Ttool::SetProgress(int percent) {
  progress_bar_->setValue(percent);
}

QStringList Ttool::StatusLines() const {
  QStringList lines;
  for (int i = 0; i < status_log_->topLevelItemCount(); ++i)
    lines << status_log_->topLevelItem(i)->text(0);
  return lines;
}

// --- Scan pass ----------------------------------------------------------------------------

void Ttool::StartScanCommand() {
  // While a call from the preview worker runs on the GUI thread and the service is busy, the scan
  // is queued to start once that call has ended.
  if (DeferUntilWorkerReturns([this] { StartScanCommand(); }))
    return;
  StartScan();
}

void Ttool::StopCommand() {
  // Only the flag is set; the running scan or restore loop reads StopRequested and ends itself.
  StopRequested = true;
}

void Ttool::SetWorkControlsEnabled(bool enabled) {
  drive_tree_->setEnabled(enabled);
  file_list_->setEnabled(enabled);
  destination_edit_->setEnabled(enabled);
  browse_button_->setEnabled(enabled);
  // The restore button stays off while the catalogue is empty, even when the controls are enabled.
  undelete_selected_->setEnabled(enabled && CatalogueCount > 0);
}

void Ttool::SetScanState(bool scanning) {
  if (scanning) {
    // The scan re-reads the drive list and resets the catalogue: no fetch may read them now.
    StopPreviews(true);
    preview_panel_->Clear();
    // With no remembered row, PreviewCurrentRow passes -1 and RequestPreview returns at once.
    preview_row_ = -1;
    // The progress bar is on the status panel.
    ShowStatusPanel();
    ResetTicks();
    UpdateTotalLabel();
    // The remembered sort is forgotten and the header's indicator cleared, with its signals
    // blocked so clearing it starts no sort.
    last_sort_column_ = -1;
    last_sort_direction_ = 255;
    {
      QSignalBlocker quiet(file_list_->horizontalHeader());
      file_list_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    file_list_model_->Clear();
    {
      QSignalBlocker quiet(folder_tree_);
      folder_tree_->clear();
      // The Folders tree starts again with only the computer root; AddScannedDriveNode hangs each
      // drive under it as it is scanned.
      auto* root = new QTreeWidgetItem(folder_tree_, QStringList(QtText(text::kMyComputer)));
      root->setData(0, kNodeKindRole, kFolderRootNode);
      root->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
    }
    {
      QSignalBlocker quiet(types_tree_);
      types_tree_->clear();
    }
    SetWorkControlsEnabled(false);
    select_all_box_->hide();
    // Navigation pages 1 and 2 stay off during the scan and page 0 is shown; the idle branch turns
    // them on again only when files were found.
    navigation_->setItemEnabled(1, false);
    navigation_->setItemEnabled(2, false);
    navigation_->setCurrentIndex(0);
    progress_panel_->show();
    stop_button_->setEnabled(true);
    top_band_->SetButtonLooks(kLookBusy, kLookDisabled);
    // The idle branch below runs only when the scan state is left.
    return;
  }
  progress_panel_->hide();
  SetWorkControlsEnabled(true);
  stop_button_->setEnabled(false);
  // One check decides the button looks, the Select All box and both navigation pages.
  bool found = CatalogueCount > 0;
  // Files found: the next step is the restore; nothing found: scanning again.
  if (found)
    top_band_->SetButtonLooks(kLookDone, kLookReady);
  else
    top_band_->SetButtonLooks(kLookReady, kLookDisabled);
  select_all_box_->setVisible(found);
  navigation_->setItemEnabled(1, found);
  navigation_->setItemEnabled(2, found);
  // Drives pulled out while the scan ran leave the list now that the scan thread has ended, and
  // images handed over meanwhile join it.
  ApplyDeferredDriveRemovals();
  ApplyDeferredImages();
  // Previews are released only after the deferred drive and image changes are in, so a fetch never
  // reads a list being changed.
  ReleasePreviews();
}

void Ttool::FillDriveTree() {
  QSignalBlocker quiet(drive_tree_);
  // The tree is rebuilt from Drives each time, with signals blocked so the rebuild fires no item
  // handlers; child order matches Drives, which ToggleDrive relies on.
  drive_tree_->clear();
  auto* root = new QTreeWidgetItem(drive_tree_, QStringList(QtText(text::kMyComputer)));
  root->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
  for (const DriveInfo& drive : Drives) {
    auto* item = new QTreeWidgetItem(root, QStringList(ToQt(DriveNodeText(drive))));
    item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    item->setCheckState(0, drive.Selected ? Qt::Checked : Qt::Unchecked);
    // The box shows the drive's Selected flag, but a click cannot tick it; ToggleDrive and
    // ChangeDriveMarks change the flag and the mark together.
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
  }
  root->setExpanded(true);
  drive_tree_->setToolTip(QtText(text::kFastSearch, std::to_string(Drives.size())));
}

void Ttool::AddScannedDriveNode(int drive_index) {
  if (drive_index < 0 || drive_index >= static_cast<int>(Drives.size()))
    return;
  QTreeWidgetItem* root = folder_tree_->topLevelItem(0);
  // Without the computer root that SetScanState creates, no drive node is added.
  if (root == nullptr)
    return;
  const DriveInfo& drive = Drives[drive_index];
  QString letter = QString(QChar(drive.Letter)).toUpper();
  QSignalBlocker quiet(folder_tree_);
  // A drive letter 'c' shows as "C:\"; its folder role holds the root folder's id, so choosing the
  // drive shows its root folder.
  auto* item = new QTreeWidgetItem(root, QStringList(letter + QStringLiteral(":\\")));
  item->setData(0, kNodeKindRole, kFolderDriveNode);
  item->setData(0, kNodeFolderRole, kFolderIdOfDriveNode);
  item->setData(0, kNodeLetterRole, static_cast<int>(drive.Letter));
  item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
}

void Ttool::AddDriveFolders(int drive_index, const FolderNode& root) {
  if (drive_index < 0 || drive_index >= static_cast<int>(Drives.size()))
    return;
  QTreeWidgetItem* computer = folder_tree_->topLevelItem(0);
  if (computer == nullptr || computer->childCount() == 0)
    return;
  QSignalBlocker quiet(folder_tree_);
  // The folders go under the last drive node, so AddScannedDriveNode must run for this drive
  // first; drive_index is only range-checked and does not pick the node. The tree is told once for
  // the whole list.
  computer->child(computer->childCount() - 1)
      ->addChildren(FolderItems(MakeFolderIcons(this), root));
}

void Ttool::ScanPassFinished(bool scanned_any) {
  QTreeWidgetItem* computer = folder_tree_->topLevelItem(0);
  // The Types tree is filled only when the pass scanned something and found records.
  if (scanned_any && CatalogueCount > 0)
    FillTypesTree();
  if (scanned_any && computer != nullptr) {
    computer->setExpanded(true);
    // One sort at the end orders drive nodes and all folders under them by name.
    folder_tree_->sortItems(0, Qt::AscendingOrder);
  }
  file_list_->horizontalHeader()->setStretchLastSection(true);
  // The list shows everything found until a folder or type is chosen.
  if (CatalogueCount > 0 && computer != nullptr) {
    navigation_->setCurrentIndex(1);
    // Clearing the current item first makes setting the root a real change, so its selection
    // handler runs and the list shows every record even if the root was already current.
    folder_tree_->setCurrentItem(nullptr);
    folder_tree_->setCurrentItem(computer);
  }
  // Column fitting happens once: the first time a pass leaves rows in the list, then fit_columns_
  // stays off.
  if (fit_columns_ && file_list_model_->rowCount() > 0) {
    fit_columns_ = false;
    FitColumnsToContent();
  }
}

void Ttool::ShowBalloon(const std::string& title, const std::string& text) {
  // Without a system tray the balloon is skipped silently.
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    return;
  tray_icon_->show();
  tray_icon_->showMessage(ToQt(title), ToQt(text));
}

void Ttool::FileListClearing() {
  file_list_model_->Clear();
  // The remembered row belongs to the list that goes.
  preview_row_ = -1;
}

void Ttool::FileListShown(int32_t) {
  file_list_model_->Show();
  // The Select All box is synced to the new list: 1 when every shown row is ticked, else 0.
  HandleCommand(kCommandSelectAllBox, AllShownTicked() ? 1 : 0);
  if (file_list_->currentIndex().isValid())
    PreviewCurrentRow();
}

void Ttool::FillTypesTree() {
  QSignalBlocker quiet(types_tree_);
  types_tree_->clear();
  TypesTreeNode root = BuildTypesTree();
  auto* item = new QTreeWidgetItem(types_tree_, QStringList(ToQt(root.Text)));
  item->setData(0, kNodeTypeKeyRole, root.Key);
  item->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
  for (const TypesTreeNode& child : root.Children)
    AddTypesNode(item, child, 1);
  item->setExpanded(true);
}

void Ttool::AddTypesNode(QTreeWidgetItem* parent, const TypesTreeNode& node, int level) {
  auto* item = new QTreeWidgetItem(parent, QStringList(ToQt(node.Text)));
  item->setData(0, kNodeTypeKeyRole, node.Key);
  // Level 1 nodes get a folder icon and are always bold; deeper nodes get a file icon and are bold
  // only when the node says so.
  item->setIcon(0, style()->standardIcon(level == 1 ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
  if (node.Bold || level == 1) {
    QFont font = item->font(0);
    font.setBold(true);
    item->setFont(0, font);
  }
  for (const TypesTreeNode& child : node.Children)
    AddTypesNode(item, child, level + 1);
  // Expansion is set after the children are added, from the node's own flag.
  item->setExpanded(node.Expanded);
}

void Ttool::OnFolderSelected(QTreeWidgetItem* item) {
  if (item == nullptr || ScanRunning())
    return;
  int kind = item->data(0, kNodeKindRole).toInt();
  if (kind == kFolderRootNode) {
    // The computer root shows every record of every drive: folder 0, letter '?' and all types.
    ShowFiles(0, '?', kAllRecordsKey);
    return;
  }
  char letter = static_cast<char>(item->data(0, kNodeLetterRole).toInt());
  // Drive and folder nodes both pass their stored folder id and letter, with every type.
  ShowFiles(item->data(0, kNodeFolderRole).toInt(), letter, kAllRecordsKey);
}

void Ttool::OnTypeSelected(QTreeWidgetItem* item) {
  if (item == nullptr || ScanRunning())
    return;
  // A type node passes only its key; folder 0 and '?' leave the folder choice open as on the root.
  ShowFiles(0, '?', static_cast<uint16_t>(item->data(0, kNodeTypeKeyRole).toUInt()));
}

// --- Drives -------------------------------------------------------------------------------

void Ttool::ToggleDrive(int position) {
  if (position < 0 || position >= static_cast<int>(Drives.size()))
    return;
  Drives[position].Selected = !Drives[position].Selected;
  QTreeWidgetItem* root = drive_tree_->topLevelItem(0);
  // The mark is updated only when the tree has a matching child; otherwise only the flag changes.
  if (root != nullptr && position < root->childCount())
    root->child(position)->setCheckState(0,
                                         Drives[position].Selected ? Qt::Checked : Qt::Unchecked);
}

void Ttool::ChangeDriveMarks(DriveMarks marks) {
  for (DriveInfo& drive : Drives) {
    switch (marks) {
      case DriveMarks::SelectAll:
        drive.Selected = true;
        break;
      case DriveMarks::UnselectAll:
        drive.Selected = false;
        break;
      case DriveMarks::Reverse:
        drive.Selected = !drive.Selected;
        break;
    }
  }
  // The whole drive tree is rebuilt once after all flags change, rather than each mark being set.
  FillDriveTree();
}

void Ttool::AddDiskImage(const QString& path) {
  AttachDiskImages({FromQt(path)});
}

}  // namespace kestory::shell
