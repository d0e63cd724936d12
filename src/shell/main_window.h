// The main window: the scan and restore buttons, the navigation bar with the Drives, Folders and
// Types trees, the file list with its ticks and sorting, the destination folder box, the status
// log and the progress panel. The scan pass and the restore writer drive it through QtFrontEnd.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/preview_service.h"

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSessionManager;
class QStackedWidget;
class QSystemTrayIcon;
class QTableView;
class QTimer;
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

class DeviceWatcher;
class FileListModel;
class PreviewPanel;
class QtFrontEnd;
class StepButton;
class TopBand;

// Set when the desktop session ends: the window then closes without questions.
inline bool ExitRequested = false;

// The dialogs whose window the main window keeps (commands 26..30 fill the slots).
enum OpenDialogSlot {
  kReminderDialog = 0,
  kScanSummaryDialog = 1,
  kRestoreSummaryDialog = 2,
  kFilterDialogSlot = 3,
  kCleanDriveDialog = 4,
  kOpenDialogSlots = 5
};

// Window commands (the first parameter of the window's own messages).
constexpr int kCommandApplyTexts = 1;
constexpr int kCommandLogStart = 3;
constexpr int kCommandAskRescan = 20;
constexpr int kCommandFirstDialogSlot = 26;  // 26..30: OpenDialogSlot 0..4
constexpr int kCommandSilentReset = 33;
constexpr int kCommandSelectAllBox = 55;

// What a destination that is not there and is not made leaves in the destination box: the stored
// one (the box was left) or the typed text (a command needed it).
enum class DestinationFailure { ShowStored, KeepTyped };

// How the drive menu changes the drives' marks.
enum class DriveMarks { SelectAll, UnselectAll, Reverse };

class Ttool : public QMainWindow {
  Q_OBJECT

 public:
  explicit Ttool(QWidget* parent = nullptr);
  ~Ttool() override;

  QtFrontEnd& front_end() { return *front_end_; }
  // A call another thread handed over (a log line, perhaps with a message box and its nested
  // event loop) starts and ends on the GUI thread: the window's front end tells.
  void HandedOverCallStarted() { ++handed_over_calls_; }
  void HandedOverCallEnded();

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
  // Stores the box's folder as the destination, offering to make it when it is not there. False
  // when the box is empty or names no folder afterwards; also for a call made while the question
  // of an earlier one is open.
  bool CommitDestination(DestinationFailure on_failure = DestinationFailure::ShowStored);
  void AddDiskImage(const QString& path);
  // Attaches disk images ("Add disk image...", or handed over by a second start) and ticks their
  // volumes; a file that cannot serve as an image gets a status-log line saying why. While a scan
  // or restore runs they wait until it has ended.
  void AttachDiskImages(const std::vector<std::string>& paths);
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
  // The links: FILTER opens the filter dialog (modal), ABOUT the about box, HELP the help window
  // (the README built into the program).
  void OpenFilterDialog();
  void ShowAbout();
  void OpenHelp();
  // "Open ...": the destination folder in the desktop's file browser; a folder that is not there
  // or a desktop that cannot show it gets a status-log line.
  void OpenDestinationFolder();
  // How locations are handed to the desktop (tests put their own in place).
  void SetUrlOpener(std::function<bool(const QUrl&)> opener) { url_opener_ = std::move(opener); }
  QDialog* help_window() const { return help_window_; }
  // Brings the window to the front, restoring it when minimised (a second instance started, or
  // the tray icon was double-clicked).
  void BringToFront();
  // After the filter dialog set a filter: texts again (the FILTER caption) and the list rebuilt.
  void FilterChanged();
  // The filter dialog, created on first use and kept for later openings.
  dialogs::FilterDialog& filter_dialog();

  // Window commands: other dialogs and the window itself post them (queued), HandleCommand runs
  // them. 1 texts and list again, 3 the start line, 20 the rescan question, 26-30 a dialog opened
  // (its handle) or closed (0), 33 SilentReset, 55 the select-all box without its click action.
  void PostCommand(int command, intptr_t value = 0);
  void HandleCommand(int command, intptr_t value);

  // Drives plugged in or pulled out (upper-case letters without colons), as the device watcher
  // reports them.
  void DrivesArrived(const std::string& letters);
  void DrivesRemoved(const std::string& letters);
  // Re-reads the drive list and selects the drives that arrived since; false while busy.
  bool RefreshDrivesSelectNew();
  // Timer1's 100 ms tick: counts the rescan question down while nothing runs.
  void Timer1Tick();
  // Command 20: asks whether to rescan for the new device and scans on Yes.
  void AskRescanForNewDevice();
  // RunTimer: one deferred action at a time, run 100 ms later on the event loop; arming again
  // replaces the action, stopping drops it.
  void ArmRunTimer(std::function<void()> action);
  void StopRunTimer();
  bool RunTimerArmed() const;
  // The whole application became active again: the open dialogs come to the front.
  void ApplicationActivated();
  // The desktop session ends: no questions, the scan stops, the destination is kept, the
  // program ends.
  void SessionEnding();
  // "Read selected MFT": the 1024-byte MFT record of every ticked NTFS record, each saved
  // through the dump dialog.
  void ReadSelectedMftRecords();
  QWidget* open_dialog(OpenDialogSlot slot) const { return open_dialogs_[slot]; }
  int rescan_countdown() const { return rescan_countdown_; }
  const std::string& pending_drive_letters() const { return pending_drive_letters_; }

  // The preview of a list row in the lower area (made off the GUI thread, the newest request
  // wins), with the "Enable HEX Preview" state. Nothing is asked while a scan or restore runs.
  void RequestPreview(int row);
  // The preview of the current row, or of the remembered one (the row last previewed) when the
  // list has no current row.
  void PreviewCurrentRow();
  // The "Enable HEX Preview" box was clicked: the state is stored in the settings and the row
  // previewed again with it.
  void HexPreviewClicked(bool hex_view);
  // Puts another fetch in place of FetchPreview (tests).
  void UsePreviewFetch(PreviewFetch fetch);
  // Which of the two panels of the lower area shows.
  bool PreviewPanelShown() const;
  bool StatusPanelShown() const;

  // The parts tests and the screenshot look at.
  FileListModel& file_list_model() { return *file_list_model_; }
  QTableView& file_list() { return *file_list_; }
  PreviewPanel& preview_panel() { return *preview_panel_; }
  PreviewService& preview_service() { return *preview_service_; }
  QToolBox& navigation() { return *navigation_; }
  QTreeWidget& drive_tree() { return *drive_tree_; }
  QTreeWidget& folder_tree() { return *folder_tree_; }
  QTreeWidget& types_tree() { return *types_tree_; }
  QLineEdit& destination_edit() { return *destination_edit_; }
  TopBand& top_band() { return *top_band_; }
  StepButton& scan_button() { return *scan_button_; }
  StepButton& restore_button() { return *restore_button_; }
  QPushButton& stop_button() { return *stop_button_; }
  QPushButton& filter_link() { return *filter_link_; }
  QPushButton& about_link() { return *about_link_; }
  QPushButton& help_link() { return *help_link_; }
  QPushButton& open_button() { return *open_button_; }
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
  QWidget* BuildLowerArea();
  void ShowPreviewPanel();
  void ShowStatusPanel();
  void ConnectPreviewService();
  // Stops the running preview and drops a waiting one before the drive list or the catalogue
  // changes (a fetch reads the drives through them); with hold, until ReleasePreviews.
  void StopPreviews(bool hold = false);
  void ReleasePreviews();
  static std::unique_ptr<QtFrontEnd> MakeWindowFrontEnd(Ttool* window);
  // While the preview worker waits for such a call of its own (a message box about a volume it
  // could not open), an action that would wait for the worker (a drive-list change, a scan, a
  // restore, the rescan question) runs once the call has returned: this keeps it for then and
  // answers true; false when it may run now.
  bool DeferUntilWorkerReturns(std::function<void()> action);
  void BuildMenus();
  void BuildTrayIcon();
  void ConnectSignals();
  void SetRestoringState(bool restoring);
  bool CheckDestination(DestinationFailure on_failure);
  void ShowStoredDestination(const QString& stored);
  void SetWorkControlsEnabled(bool enabled);
  void AfterTicksChanged();
  void UpdateTotalLabel();
  void PlaceSelectAllBox();
  void OnFolderSelected(QTreeWidgetItem* item);
  void OnTypeSelected(QTreeWidgetItem* item);
  void AddTypesNode(QTreeWidgetItem* parent, const TypesTreeNode& node, int level);
  void FillTypesTree();
  void SaveColumnWidth(int column, int width);
  // The first list filled while no Filename and Path widths are stored gets its columns fitted to
  // their content within the list's width.
  void FitColumnsToContent();
  static bool ColumnWidthsStored();
  // The window's size and place, kept with the settings between starts.
  void SaveWindowGeometry();
  void RestoreWindowGeometry();
  // A drag on a column border switches the sort clicks off; RunTimer switches them on again.
  void ColumnDragStarted();
  void ColumnDragEnded();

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
  QDialog* help_window_ = nullptr;
  std::function<bool(const QUrl&)> url_opener_;
  QWidget* progress_panel_ = nullptr;
  QStackedWidget* lower_area_ = nullptr;
  QWidget* status_area_ = nullptr;
  PreviewPanel* preview_panel_ = nullptr;
  std::unique_ptr<PreviewService> preview_service_;
  // The row last previewed (-1: none); the hex box previews it when the list has no current row.
  int preview_row_ = -1;
  // The width the last preview was asked for: a resize to another width asks again.
  int preview_width_ = -1;
  // A request was made and its outcome has not come back yet.
  bool preview_waiting_ = false;
  int handed_over_calls_ = 0;
  std::vector<std::function<void()>> after_handed_over_;
  QProgressBar* progress_bar_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  TopBand* top_band_ = nullptr;
  StepButton* scan_button_ = nullptr;
  StepButton* restore_button_ = nullptr;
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
  QAction* read_selected_mft_ = nullptr;

  // Timer1, RunTimer and the application's activation and session-end handlers.
  void StartTimers();
  // Starts watching block devices (arrivals and removals).
  void StartDeviceWatch();
  // Removals that came while a scan or restore ran wait until it has ended (the scan thread and
  // the restore loop hold positions in Drives); this applies them: RemoveDrive for each letter,
  // then the drive tree and the file list again. Only once neither runs any more.
  void ApplyDeferredDriveRemovals();
  // Images handed over while a scan or restore ran are attached once neither runs (called, like
  // ApplyDeferredDriveRemovals, by the scan and restore states as they end).
  void ApplyDeferredImages();
  void AttachImagesNow(const std::vector<std::string>& paths);

  bool restoring_ = false;
  // Letters of drives that arrived and are not selected yet.
  std::string pending_drive_letters_;
  // 100 ms ticks left until the rescan question; 0: none pending.
  int rescan_countdown_ = 0;
  // Letters of drives pulled out while a scan or restore ran.
  std::string removed_while_busy_;
  std::vector<std::string> images_while_busy_;
  DeviceWatcher* device_watcher_ = nullptr;
  QTimer* timer1_ = nullptr;
  QTimer* run_timer_ = nullptr;
  std::function<void()> run_action_;
  std::array<QPointer<QWidget>, kOpenDialogSlots> open_dialogs_;
  bool column_drag_ = false;
  bool fit_columns_ = false;
  // The last column click that sorted (-1 and 255: none yet).
  int last_sort_column_ = -1;
  int last_sort_direction_ = 255;
  // The folder the browse button put into the box since it was entered (empty: none).
  QString browsed_folder_;
  // The stored destination the box last showed: activation shows the stored one again only when
  // it changed meanwhile, so that the question boxes do not wipe out what was typed.
  QString shown_destination_;
  bool committing_destination_ = false;
};

}  // namespace kestory::shell
