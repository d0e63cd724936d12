// The main window: the scan and restore buttons, the navigation bar with the Drives, Folders and
// Types trees, the file list with its ticks and sorting, the destination folder box, the status
// log and the progress panel. The scan pass and the restore writer drive it through QtFrontEnd.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTableView;
class QToolBox;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kestory {
namespace dialogs {
class FilterDialog;
}
struct FolderNode;
struct TypesTreeNode;
}  // namespace kestory

namespace kestory::shell {

class FileListModel;
class QtFrontEnd;

// How the drive menu changes the drives' marks.
enum class DriveMarks { SelectAll, UnselectAll, Reverse };

class Ttool : public QMainWindow {
  Q_OBJECT

 public:
  explicit Ttool(QWidget* parent = nullptr);
  ~Ttool() override;

  QtFrontEnd& front_end() { return *front_end_; }

  // Status log and progress (the core's log handler and status handler).
  int AppendStatusLine(const std::string& text);
  void DeleteStatusLine(int index);
  void ReplaceLastStatusLine(const std::string& text);
  void SetProgress(int percent);
  QStringList StatusLines() const;

  // Scan pass notices.
  void SetScanState(bool scanning);
  void FillDriveTree();
  void AddScannedDriveNode(int drive_index);
  void AddDriveFolders(int drive_index, const FolderNode& root);
  void ScanPassFinished(bool scanned_any);
  void ShowBalloon(const std::string& title, const std::string& text);
  void FileListClearing();
  void FileListShown(int32_t row_count);

  // Commands.
  void StartScanCommand();
  void RestoreCommand();
  void StopCommand();
  void ApplyTexts();
  void CommitDestination();
  void AddDiskImage(const QString& path);
  void ChangeDriveMarks(DriveMarks marks);
  void ToggleDrive(int position);
  void ClickFileRow(int row, int column, bool shift);
  void ToggleCurrentRow();
  void TickAllFiles(bool tick);
  void ReverseFileTicks();
  void TickCurrentFolder(bool tick);
  // "Read 1st Sector": the first 512 bytes of every selected drive, each saved through the dump
  // dialog.
  void ReadFirstSectors();
  // "Change file name": a new name for the current row's record.
  void RenameCurrentRecord();
  // A column click as the list control reports it: the column and its ascending state.
  void SortByColumn(int column, bool ascending);
  // The links: FILTER opens the filter dialog (modal), ABOUT the about box, HELP the help text.
  void OpenFilterDialog();
  void ShowAbout();
  void OpenHelp();
  // Brings the window to the front, restoring it when minimised (a second instance started, or
  // the tray icon was double-clicked).
  void BringToFront();
  // After the filter dialog set a filter: texts again (the FILTER caption) and the list rebuilt.
  void FilterChanged();
  // The filter dialog, created on first use and kept for later openings.
  dialogs::FilterDialog& filter_dialog();
  // Where HELP leads: the README next to the program (or in its share folder), else the maker's
  // help page.
  static QUrl HelpLocation();

  // The parts tests and the screenshot look at.
  FileListModel& file_list_model() { return *file_list_model_; }
  QTableView& file_list() { return *file_list_; }
  QTreeWidget& drive_tree() { return *drive_tree_; }
  QTreeWidget& folder_tree() { return *folder_tree_; }
  QTreeWidget& types_tree() { return *types_tree_; }
  QLineEdit& destination_edit() { return *destination_edit_; }
  QPushButton& scan_button() { return *scan_button_; }
  QPushButton& restore_button() { return *restore_button_; }
  QPushButton& stop_button() { return *stop_button_; }
  QPushButton& filter_link() { return *filter_link_; }
  QPushButton& about_link() { return *about_link_; }
  QPushButton& help_link() { return *help_link_; }
  QLabel& total_label() { return *total_label_; }
  QCheckBox& select_all_box() { return *select_all_box_; }
  QSystemTrayIcon& tray_icon() { return *tray_icon_; }
  QAction& tray_close() { return *tray_close_; }
  bool Restoring() const { return restoring_; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildTopBand();
  QWidget* BuildLinkBar();
  QWidget* BuildNavigation();
  QWidget* BuildFileArea();
  QWidget* BuildStatusArea();
  void BuildMenus();
  void BuildTrayIcon();
  void ConnectSignals();
  void SetRestoringState(bool restoring);
  void SetWorkControlsEnabled(bool enabled);
  void AfterTicksChanged();
  void UpdateTotalLabel();
  void PlaceSelectAllBox();
  void OnFolderSelected(QTreeWidgetItem* item);
  void OnTypeSelected(QTreeWidgetItem* item);
  void AddTypesNode(QTreeWidgetItem* parent, const TypesTreeNode& node, int level);
  void FillTypesTree();
  void SaveColumnWidth(int column, int width);

  std::unique_ptr<QtFrontEnd> front_end_;
  FileListModel* file_list_model_ = nullptr;
  QTableView* file_list_ = nullptr;
  QToolBox* navigation_ = nullptr;
  QTreeWidget* drive_tree_ = nullptr;
  QTreeWidget* folder_tree_ = nullptr;
  QTreeWidget* types_tree_ = nullptr;
  QTreeWidget* status_log_ = nullptr;
  QPushButton* filter_link_ = nullptr;
  QPushButton* about_link_ = nullptr;
  QPushButton* help_link_ = nullptr;
  dialogs::FilterDialog* filter_dialog_ = nullptr;
  QWidget* progress_panel_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* scan_button_ = nullptr;
  QPushButton* restore_button_ = nullptr;
  QLabel* title_label_ = nullptr;
  QLabel* step1_label_ = nullptr;
  QLabel* step2_label_ = nullptr;
  QLabel* destination_label_ = nullptr;
  QLineEdit* destination_edit_ = nullptr;
  QPushButton* browse_button_ = nullptr;
  QPushButton* open_button_ = nullptr;
  QLabel* total_label_ = nullptr;
  QLabel* progress_label_ = nullptr;
  QCheckBox* select_all_box_ = nullptr;
  QSystemTrayIcon* tray_icon_ = nullptr;
  QAction* tray_close_ = nullptr;
  QAction* select_all_drives_ = nullptr;
  QAction* unselect_all_drives_ = nullptr;
  QAction* reverse_drives_ = nullptr;
  QAction* add_disk_image_ = nullptr;
  QAction* read_first_sector_ = nullptr;
  QAction* read_first_sector_separator_ = nullptr;
  QAction* select_folder_ = nullptr;
  QAction* unselect_folder_ = nullptr;
  QAction* select_all_files_ = nullptr;
  QAction* unselect_all_files_ = nullptr;
  QAction* reverse_files_ = nullptr;
  QAction* rename_file_ = nullptr;
  QAction* undelete_selected_ = nullptr;

  bool restoring_ = false;
  // The last column click that sorted (-1 and 255: none yet).
  int last_sort_column_ = -1;
  int last_sort_direction_ = 255;
  // The folder the browse button put into the box since it was entered (empty: none).
  QString browsed_folder_;
};

}  // namespace kestory::shell
