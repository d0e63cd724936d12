/*
 * Builds and runs the program's main window. The constructor assembles a top band and a link bar,
 * then a splitter with the navigation tool box of three trees on the left, and the file list above
 * a stacked status log or preview on the right. It then adds menus and the tray icon, starts the
 * preview service, connects every signal to a Ttool command, and installs its front end. Ticks
 * live in the shared SelectedTotal; after changing them the window tells the model to repaint. The
 * window's geometry is written to the settings store on close and read back at start.
 */
#include "shell/main_window.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/version.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "catalogue/types_tree.h"
#include "dialogs/filter_dialog.h"
#include "disk/drives.h"
#include "platform/crash_report.h"
#include "platform/registry.h"
#include "preview/preview_registry.h"
#include "restore/restore_writer.h"
#include "shell/cut_off_tooltips.h"
#include "shell/file_list_model.h"
#include "shell/file_ticks.h"
#include "shell/help_text.h"
#include "shell/navigation_nodes.h"
#include "shell/preview_panel.h"
#include "shell/preview_service.h"
#include "shell/qt_front_end.h"
#include "shell/qt_text.h"
#include "shell/step_button.h"
#include "shell/top_band.h"

namespace kestory::shell {
namespace {

// Column widths: Filename and Path come from the settings, the others are fixed.
constexpr int kStatusColumnWidth = 75;
constexpr int kSizeColumnWidth = 75;
constexpr int kCreatedColumnWidth = 110;
constexpr int kModifiedColumnWidth = 115;
// Also the floor for the starting width that the constructor derives from the screen.
constexpr int kMinimumWindowWidth = 860;
// The destination box accepts at most 250 typed characters.
constexpr int kDestinationMaxLength = 250;

// The first rule matches the bar through the object name set in BuildLinkBar; hover underlines
// only enabled buttons, and disabled ones are dimmed.
const char* const kLinkBarStyle =
    "#linkBar { background: #1f3f70; }"
    "QPushButton { color: white; font-weight: bold; border: none; padding: 4px 12px;"
    " border-bottom: 2px solid transparent; background: transparent; }"
    "QPushButton:hover:enabled { border-bottom: 2px solid #f0a030; }"
    "QPushButton:disabled { color: #8090a0; }";

// Stored beside the settings: the window's size and place (Qt's geometry bytes).
constexpr char kWindowGeometryValue[] = "window";
// Size of the help dialog; applied once, when the dialog is first built.
constexpr int kHelpWindowWidth = 780;
constexpr int kHelpWindowHeight = 620;

}  // namespace

// The order matters: widgets first, because BuildMenus hangs actions on the trees and the list;
// ConnectSignals needs every widget and action; ApplyTexts needs the tray menu and the model.
Ttool::Ttool(QWidget* parent)
    : QMainWindow(parent),
      front_end_(MakeWindowFrontEnd(this)),
      url_opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BuildTopBand());
  layout->addWidget(BuildLinkBar());

  auto* body = new QSplitter(Qt::Horizontal, central);
  body->addWidget(BuildNavigation());
  auto* right = new QSplitter(Qt::Vertical, body);
  right->addWidget(BuildFileArea());
  right->addWidget(BuildLowerArea());
  // The lower area shows the status log or a preview (a picture up to 300 pixels tall).
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 2);
  body->addWidget(right);
  // The navigation side keeps its width when the window grows; extra width goes to the right side,
  // which starts at 770 against 230.
  body->setStretchFactor(0, 0);
  body->setStretchFactor(1, 1);
  body->setSizes({230, 770});
  // Only the body stretches, so the top band and the link bar keep their own heights.
  layout->addWidget(body, 1);
  setCentralWidget(central);
  setMinimumWidth(kMinimumWindowWidth);
  // Without a saved size the window takes two thirds of the screen, so the list's columns fit.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    // On a 1920 by 1040 available area this gives max(860, 1280) = 1280 by 693, centred. On a
    // 1200-wide screen, 800 is raised to 860.
    const QSize size(std::max(kMinimumWindowWidth, available.width() * 2 / 3),
                     available.height() * 2 / 3);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
  } else {
    // No primary screen: a fixed starting size instead.
    resize(1000, 680);
  }
  // The size and place the window had when it was last closed.
  RestoreWindowGeometry();
  // True while the Filename and Path widths are still the defaults.
  fit_columns_ = !ColumnWidthsStored();

  // The tray icon must exist before ApplyTexts, which sets the tray menu's text and tooltip.
  BuildMenus();
  BuildTrayIcon();
  RegisterPreviewers();
  // Created after the preview panel exists and before its signals are connected.
  preview_service_ = std::make_unique<PreviewService>();
  ConnectPreviewService();
  ConnectSignals();
  ApplyTexts();
  preview_panel_->SetHexView(Settings.hex);

  // From here on the core reports to this window.
  InstallFrontEnd(front_end_.get());
  // Each restored entry leaves the ticked total. The total is clamped at zero: 1000 minus an entry
  // of 1500 gives 0, not -500. The list is then repainted.
  RestoreEntryProcessedHook = [this](int32_t, const FileInfo& entry) {
    SelectedTotal -= entry.Size;
    if (SelectedTotal < 0)
      SelectedTotal = 0;
    file_list_model_->MarksChanged();
  };
  ShowStoredDestination(ToQt(Settings.path));
  SetScanState(false);
  FillDriveTree();
  StartTimers();
  StartDeviceWatch();
  PostCommand(kCommandLogStart);
}

// The restore hook is cleared so the core never calls into a destroyed window. The front end is
// uninstalled only while it is still this window's, so another one installed since is left in
// place.
Ttool::~Ttool() {
  // The worker may be handing a log line to this window: it ends first.
  preview_service_.reset();
  tray_icon_->hide();
  RestoreEntryProcessedHook = nullptr;
  if (CurrentFrontEnd() == front_end_.get())
    InstallFrontEnd(nullptr);
}

// --- Building the window ------------------------------------------------------------------

QWidget* Ttool::BuildTopBand() {
  // Both buttons belong to the top band; the window keeps only pointers to them.
  top_band_ = new TopBand(this);
  scan_button_ = &top_band_->scan_button();
  restore_button_ = &top_band_->restore_button();
  return top_band_;
}

QWidget* Ttool::BuildLinkBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("linkBar"));
  // A plain QWidget paints a style-sheet background only with this attribute.
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QString::fromLatin1(kLinkBarStyle));
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->setSpacing(4);
  filter_link_ = new QPushButton(bar);
  about_link_ = new QPushButton(bar);
  help_link_ = new QPushButton(bar);
  // Flat links that never take keyboard focus, so clicking one leaves focus where it was.
  for (QPushButton* link : {filter_link_, about_link_, help_link_}) {
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(link);
  }
  // The stretch keeps the links packed at the left.
  layout->addStretch(1);
  return bar;
}

QWidget* Ttool::BuildNavigation() {
  navigation_ = new QToolBox(this);
  navigation_->setMinimumWidth(200);
  drive_tree_ = new QTreeWidget(navigation_);
  folder_tree_ = new QTreeWidget(navigation_);
  types_tree_ = new QTreeWidget(navigation_);
  // Tool-box pages are added in the order drives 0, folders 1, types 2. ApplyTexts and the
  // currentChanged handler rely on these indices.
  for (QTreeWidget* tree : {drive_tree_, folder_tree_, types_tree_}) {
    tree->setHeaderHidden(true);
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    navigation_->addItem(tree, QString());
  }
  // The folder tree keeps the order in which nodes are inserted.
  folder_tree_->setSortingEnabled(false);
  return navigation_;
}

QWidget* Ttool::BuildFileArea() {
  auto* area = new QWidget(this);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(4, 4, 4, 0);
  file_list_model_ = new FileListModel(this);
  file_list_ = new QTableView(area);
  file_list_->setModel(file_list_model_);
  // One whole row at a time, and no editing in place.
  file_list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  file_list_->setSelectionMode(QAbstractItemView::SingleSelection);
  file_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  file_list_->setShowGrid(false);
  file_list_->setWordWrap(false);
  file_list_->verticalHeader()->hide();
  file_list_->verticalHeader()->setDefaultSectionSize(20);
  file_list_->setContextMenuPolicy(Qt::ActionsContextMenu);
  file_list_->setItemDelegate(new CutOffTextDelegate(file_list_));
  QHeaderView* header = file_list_->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // Section -1: no column is marked as sorted at start.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  // The last section, the nameless filler, takes whatever width is left.
  header->setStretchLastSection(true);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->resizeSection(kColumnName, Settings.cw0);
  header->resizeSection(kColumnPath, Settings.cw1);
  header->resizeSection(kColumnStatus, kStatusColumnWidth);
  header->resizeSection(kColumnSize, kSizeColumnWidth);
  header->resizeSection(kColumnCreated, kCreatedColumnWidth);
  header->resizeSection(kColumnModified, kModifiedColumnWidth);
  // The filter catches Space on the list and column-border drags on the header; see eventFilter.
  file_list_->installEventFilter(this);
  header->viewport()->installEventFilter(this);
  // A child of the header's viewport, so the box is drawn over the header; PlaceSelectAllBox sets
  // its place.
  select_all_box_ = new QCheckBox(header->viewport());
  PlaceSelectAllBox();
  layout->addWidget(file_list_, 1);

  total_label_ = new QLabel(area);
  total_label_->setTextFormat(Qt::RichText);
  layout->addWidget(total_label_);

  auto* destination_row = new QHBoxLayout();
  destination_label_ = new QLabel(area);
  destination_edit_ = new QLineEdit(area);
  destination_edit_->setMaxLength(kDestinationMaxLength);
  browse_button_ = new QPushButton(area);
  browse_button_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  open_button_ = new QPushButton(area);
  destination_row->addWidget(destination_label_);
  destination_row->addWidget(destination_edit_, 1);
  destination_row->addWidget(browse_button_);
  destination_row->addWidget(open_button_);
  layout->addLayout(destination_row);
  return area;
}

QWidget* Ttool::BuildStatusArea() {
  auto* area = new QWidget(this);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(4, 0, 4, 4);
  // One column, no tree decoration, no selection: a plain line log.
  status_log_ = new QTreeWidget(area);
  status_log_->setColumnCount(1);
  status_log_->setRootIsDecorated(false);
  status_log_->setSelectionMode(QAbstractItemView::NoSelection);
  layout->addWidget(status_log_, 1);

  progress_panel_ = new QWidget(area);
  auto* progress_row = new QHBoxLayout(progress_panel_);
  progress_row->setContentsMargins(0, 0, 0, 0);
  progress_label_ = new QLabel(progress_panel_);
  progress_bar_ = new QProgressBar(progress_panel_);
  // The bar shows progress in percent.
  progress_bar_->setRange(0, 100);
  stop_button_ = new QPushButton(progress_panel_);
  progress_row->addWidget(progress_label_);
  progress_row->addWidget(progress_bar_, 1);
  progress_row->addWidget(stop_button_);
  layout->addWidget(progress_panel_);
  return area;
}

QWidget* Ttool::BuildLowerArea() {
  // Page 0 is the status area and page 1 the preview; the status area shows first.
  lower_area_ = new QStackedWidget(this);
  status_area_ = BuildStatusArea();
  preview_panel_ = new PreviewPanel(lower_area_);
  lower_area_->addWidget(status_area_);
  lower_area_->addWidget(preview_panel_);
  lower_area_->setCurrentWidget(status_area_);
  return lower_area_;
}

void Ttool::BuildMenus() {
  // Each action's parent widget shows it in its context menu in the order of addActions,
  // separators included.
  select_all_drives_ = new QAction(drive_tree_);
  unselect_all_drives_ = new QAction(drive_tree_);
  reverse_drives_ = new QAction(drive_tree_);
  add_disk_image_ = new QAction(drive_tree_);
  auto* drive_separator = new QAction(drive_tree_);
  drive_separator->setSeparator(true);
  read_first_sector_separator_ = new QAction(drive_tree_);
  read_first_sector_separator_->setSeparator(true);
  read_first_sector_ = new QAction(drive_tree_);
  drive_tree_->addActions({select_all_drives_, unselect_all_drives_, reverse_drives_,
                           read_first_sector_separator_, read_first_sector_, drive_separator,
                           add_disk_image_});
  // Only administrator mode (the /A switch) offers the boot-sector dump.
  read_first_sector_->setVisible(Settings.AdminMode);
  read_first_sector_separator_->setVisible(Settings.AdminMode);

  select_folder_ = new QAction(folder_tree_);
  unselect_folder_ = new QAction(folder_tree_);
  folder_tree_->addActions({select_folder_, unselect_folder_});
  // Hidden until a folder node is selected; itemSelectionChanged shows or hides both.
  select_folder_->setVisible(false);
  unselect_folder_->setVisible(false);

  select_all_files_ = new QAction(file_list_);
  unselect_all_files_ = new QAction(file_list_);
  reverse_files_ = new QAction(file_list_);
  rename_file_ = new QAction(file_list_);
  undelete_selected_ = new QAction(file_list_);
  auto* file_separator = new QAction(file_list_);
  file_separator->setSeparator(true);
  read_selected_mft_ = new QAction(file_list_);
  file_list_->addActions({select_all_files_, unselect_all_files_, reverse_files_, file_separator,
                          undelete_selected_, read_selected_mft_});
  // The MFT record dump is a tool for experts: administrator mode (the /A switch) only.
  read_selected_mft_->setVisible(Settings.AdminMode);
}

void Ttool::BuildTrayIcon() {
  // The tray menu's close goes through closeEvent like any other close, questions included.
  tray_icon_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveHDIcon), this);
  auto* menu = new QMenu(this);
  tray_close_ = menu->addAction(QString());
  tray_icon_->setContextMenu(menu);
  connect(tray_close_, &QAction::triggered, this, &QWidget::close);
  connect(tray_icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
              BringToFront();
          });
  // Shown only when the desktop offers a tray.
  if (QSystemTrayIcon::isSystemTrayAvailable())
    tray_icon_->show();
}

// Clearing only the minimised bit keeps other state bits, such as maximised. The instance server's
// raise request and a tray double-click both come here.
void Ttool::BringToFront() {
  if (isMinimized())
    setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void Ttool::ConnectSignals() {
  connect(scan_button_, &StepButton::clicked, this, &Ttool::StartScanCommand);
  // The top-band button and the list's context menu run the same restore command.
  connect(restore_button_, &StepButton::clicked, this, &Ttool::RestoreCommand);
  connect(undelete_selected_, &QAction::triggered, this, &Ttool::RestoreCommand);
  connect(stop_button_, &QPushButton::clicked, this, &Ttool::StopCommand);
  connect(filter_link_, &QPushButton::clicked, this, &Ttool::OpenFilterDialog);
  connect(about_link_, &QPushButton::clicked, this, &Ttool::ShowAbout);
  connect(help_link_, &QPushButton::clicked, this, &Ttool::OpenHelp);

  connect(select_all_drives_, &QAction::triggered, this,
          [this] { ChangeDriveMarks(DriveMarks::SelectAll); });
  connect(unselect_all_drives_, &QAction::triggered, this,
          [this] { ChangeDriveMarks(DriveMarks::UnselectAll); });
  connect(reverse_drives_, &QAction::triggered, this,
          [this] { ChangeDriveMarks(DriveMarks::Reverse); });
  connect(add_disk_image_, &QAction::triggered, this, [this] {
    QString path = QFileDialog::getOpenFileName(this, QtText(text::kAddDiskImage).remove('.'),
                                                QString(), QtText(text::kDiskImageFilter));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
      AddDiskImage(path);
  });
  connect(drive_tree_, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item, int) {
    // Only left-button presses on child items count; a drive's number is its index under its
    // parent. Top-level nodes and right-clicks are ignored.
    if (QApplication::mouseButtons() != Qt::LeftButton || item->parent() == nullptr)
      return;
    ToggleDrive(item->parent()->indexOfChild(item));
  });

  connect(folder_tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnFolderSelected(item); });
  connect(types_tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTypeSelected(item); });
  // Opening the Folders or Types panel shows the list for the node selected there; the folder
  // menu's commands need a selected node.
  connect(navigation_, &QToolBox::currentChanged, this, [this](int panel) {
    // Page 0, the drives, needs no refresh here.
    if (panel == 1)
      OnFolderSelected(folder_tree_->currentItem());
    else if (panel == 2)
      OnTypeSelected(types_tree_->currentItem());
  });
  connect(folder_tree_, &QTreeWidget::itemSelectionChanged, this, [this] {
    const bool selected = !folder_tree_->selectedItems().isEmpty();
    select_folder_->setVisible(selected);
    unselect_folder_->setVisible(selected);
  });
  connect(select_folder_, &QAction::triggered, this, [this] { TickCurrentFolder(true); });
  connect(unselect_folder_, &QAction::triggered, this, [this] { TickCurrentFolder(false); });

  connect(select_all_files_, &QAction::triggered, this, [this] { TickAllFiles(true); });
  connect(unselect_all_files_, &QAction::triggered, this, [this] { TickAllFiles(false); });
  connect(reverse_files_, &QAction::triggered, this, &Ttool::ReverseFileTicks);
  connect(rename_file_, &QAction::triggered, this, &Ttool::RenameCurrentRecord);
  connect(read_first_sector_, &QAction::triggered, this, &Ttool::ReadFirstSectors);
  connect(read_selected_mft_, &QAction::triggered, this, &Ttool::ReadSelectedMftRecords);
  connect(select_all_box_, &QCheckBox::clicked, this,
          [this](bool checked) { TickAllFiles(checked); });
  // Shift is read at the moment of the press. The column is passed on so that ClickFileRow can
  // tell which column was clicked.
  connect(file_list_, &QTableView::pressed, this, [this](const QModelIndex& index) {
    if (QApplication::mouseButtons() != Qt::LeftButton)
      return;
    bool shift = QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    ClickFileRow(index.row(), index.column(), shift);
  });
  QHeaderView* header = file_list_->horizontalHeader();
  connect(header, &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) {
            SortByColumn(column, order == Qt::AscendingOrder);
          });
  // Every resize, including ones made by code, goes to SaveColumnWidth.
  connect(header, &QHeaderView::sectionResized, this,
          [this](int column, int, int width) { SaveColumnWidth(column, width); });

  connect(destination_edit_, &QLineEdit::editingFinished, this, [this] { CommitDestination(); });
  connect(browse_button_, &QPushButton::clicked, this, [this] {
    QString folder = QFileDialog::getExistingDirectory(this, QString(), destination_edit_->text());
    if (folder.isEmpty())
      return;
    // Remembers the picked folder before committing it.
    browsed_folder_ = folder;
    destination_edit_->setText(folder);
    CommitDestination();
  });
  connect(open_button_, &QPushButton::clicked, this, &Ttool::OpenDestinationFolder);

  // The preview follows the list's current row, the panel's width and the hex box.
  connect(file_list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            // An invalid current index, as when the list empties, asks for no preview.
            if (current.isValid())
              RequestPreview(current.row());
          });
  // Queued: a resize that comes while a request shows the panel is seen after the request has
  // taken the new width.
  connect(
      preview_panel_, &PreviewPanel::WidthChanged, this,
      [this] {
        // The preview is redone only when the width differs from the one of the last request.
        if (file_list_->currentIndex().isValid() &&
            preview_panel_->AvailableWidth() != preview_width_)
          PreviewCurrentRow();
      },
      Qt::QueuedConnection);
  connect(preview_panel_, &PreviewPanel::HexViewClicked, this, &Ttool::HexPreviewClicked);
}

// Sets every caption from the text sources. It runs from the constructor and after each filter
// change; the tool-box indices 0 to 2 follow BuildNavigation's order.
void Ttool::ApplyTexts() {
  setWindowTitle(ToQt(ProgramTitle()) + QtText(text::kMainTitleSuffix));
  top_band_->ApplyTexts();
  filter_link_->setText(ToQt(FilterLinkText()));
  about_link_->setText(QtText(text::kLinkAbout));
  tray_close_->setText(QtText(text::kTrayClose));
  tray_icon_->setToolTip(ToQt(ProgramTitle()));
  help_link_->setText(QtText(text::kLinkHelp));
  navigation_->setItemText(0, QtText(text::kPanelDrives));
  navigation_->setItemText(1, QtText(text::kPanelFolders));
  navigation_->setItemText(2, QtText(text::kPanelTypes));
  destination_label_->setText(QtText(text::kRecoverSelectedTo));
  open_button_->setText(QtText(text::kOpenDestination));
  status_log_->setHeaderLabels({QtText(text::kStatusLogHeading)});
  preview_panel_->ApplyTexts();
  progress_label_->setText(QtText(text::kProgress));
  stop_button_->setText(QtText(text::kStop));
  select_all_drives_->setText(QtText(text::kSelectAllDrives));
  unselect_all_drives_->setText(QtText(text::kUnselectAllDrives));
  reverse_drives_->setText(QtText(text::kReverseSelection));
  add_disk_image_->setText(QtText(text::kAddDiskImage));
  select_folder_->setText(QtText(text::kSelectEntireFolder));
  unselect_folder_->setText(QtText(text::kUnselectEntireFolder));
  select_all_files_->setText(QtText(text::kSelectAllFiles));
  unselect_all_files_->setText(QtText(text::kUnselectAllFiles));
  reverse_files_->setText(QtText(text::kReverseSelection));
  rename_file_->setText(QtText(text::kChangeFileName));
  read_first_sector_->setText(QtText(text::kReadFirstSector));
  read_selected_mft_->setText(QtText(text::kReadSelectedMft));
  undelete_selected_->setText(QtText(text::kUndeleteSelected));
  // The model re-reads its column captions, and the total label is rebuilt with the current texts.
  file_list_model_->CaptionsChanged();
  UpdateTotalLabel();
}

// --- Links ---------------------------------------------------------------------------------

dialogs::FilterDialog& Ttool::filter_dialog() {
  // Built on first use and kept as a child, so FilterChanged is connected only once.
  if (filter_dialog_ == nullptr) {
    filter_dialog_ = new dialogs::FilterDialog(this);
    connect(filter_dialog_, &dialogs::FilterDialog::FilterChanged, this, &Ttool::FilterChanged);
  }
  return *filter_dialog_;
}

void Ttool::OpenFilterDialog() {
  dialogs::FilterDialog& dialog = filter_dialog();
  // The dialog's address sits in its command slot while exec runs; 0 clears the slot once the
  // dialog has closed.
  HandleCommand(kCommandFirstDialogSlot + kFilterDialogSlot, reinterpret_cast<intptr_t>(&dialog));
  dialog.exec();
  HandleCommand(kCommandFirstDialogSlot + kFilterDialogSlot, 0);
  // The preview is redone for whatever row is current after the dialog closes.
  PreviewCurrentRow();
}

void Ttool::FilterChanged() {
  // ApplyFilter has rebuilt the list for the current selection already.
  ApplyTexts();
  PreviewCurrentRow();
}

void Ttool::ShowAbout() {
  QMessageBox::about(this, ToQt(ProgramTitle()),
                     ToQt(ProgramTitle()) + QLatin1Char(' ') + ToQt(VersionText()));
}

void Ttool::OpenHelp() {
  // Built once and reused, so the Markdown is converted only once; links open in the desktop's
  // browser.
  if (help_window_ == nullptr) {
    help_window_ = new QDialog(this);
    help_window_->setWindowTitle(QtText(text::kHelpTitle));
    auto* layout = new QVBoxLayout(help_window_);
    auto* browser = new QTextBrowser(help_window_);
    browser->setOpenExternalLinks(true);
    browser->setMarkdown(HelpMarkdown());
    layout->addWidget(browser);
    help_window_->resize(kHelpWindowWidth, kHelpWindowHeight);
  }
  help_window_->show();
  help_window_->raise();
  help_window_->activateWindow();
}

// --- Window events --------------------------------------------------------------------------

bool Ttool::eventFilter(QObject* watched, QEvent* event) {
  QWidget* header_viewport = file_list_->horizontalHeader()->viewport();
  // A press on a column border, where the header shows the split cursor, starts a column drag. A
  // release ends it only when a drag was started.
  if (watched == header_viewport && event->type() == QEvent::MouseButtonPress &&
      header_viewport->cursor().shape() == Qt::SplitHCursor)
    ColumnDragStarted();
  if (watched == header_viewport && event->type() == QEvent::MouseButtonRelease && column_drag_)
    ColumnDragEnded();
  // Space toggles the current row's tick and is consumed, so the view never acts on it itself.
  if (watched == file_list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
    ToggleCurrentRow();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void Ttool::changeEvent(QEvent* event) {
  // A maximised window starts with the file list scrolled fully to the left.
  if (event->type() == QEvent::WindowStateChange && isMaximized())
    file_list_->horizontalScrollBar()->setValue(0);
  // Every activation makes this window the one the core reports to, reloads the settings and
  // shows the stored destination.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    // Makes this window the one the core reports to again.
    InstallFrontEnd(front_end_.get());
    // While a restore or a scan runs, the settings are not reloaded, so they cannot change under
    // the operation.
    if (!restoring_ && !ScanRunning()) {
      LoadSettings();
      platform::SetCrashReportsEnabled(Settings.log);
      preview_panel_->SetHexView(Settings.hex);
      // The destination box is refilled only when the stored path differs from the one shown.
      if (ToQt(Settings.path) != shown_destination_)
        ShowStoredDestination(ToQt(Settings.path));
    }
  }
  QMainWindow::changeEvent(event);
}

void Ttool::closeEvent(QCloseEvent* event) {
  // An exit already requested closes without asking.
  if (ExitRequested) {
    event->accept();
    return;
  }
  if (ScanRunning() || restoring_) {
    // During a scan or a restore the user is asked first; any answer but Yes keeps the window
    // open.
    int question = ScanRunning() ? text::kCancelScanQuestion : text::kCancelRestoreQuestion;
    if (front_end_->Ask(UiText(text::kCancelOperation), UiText(question), kDialogInformation,
                        MessageButtons::YesNo, MessageAnswer::Yes) != MessageAnswer::Yes) {
      event->ignore();
      return;
    }
  }
  // Asks running work to stop, then keeps the destination and the window geometry.
  StopRequested = true;
  CommitDestination();
  SaveWindowGeometry();
  event->accept();
}

void Ttool::SaveWindowGeometry() {
  QByteArray geometry = saveGeometry();
  platform::RegValues values;
  // The geometry bytes are stored as one binary value under the settings key.
  values[kWindowGeometryValue] =
      platform::RegValue::Binary(std::vector<uint8_t>(geometry.begin(), geometry.end()));
  platform::RegistryStore(SettingsStorePath()).WriteValues(SettingsKey(), values);
}

void Ttool::RestoreWindowGeometry() {
  auto values = platform::RegistryStore(SettingsStorePath()).ReadKey(SettingsKey());
  // With nothing stored, the centred geometry set in the constructor stays.
  if (!values)
    return;
  auto stored = values->find(kWindowGeometryValue);
  // A missing value, or one of another type, is ignored.
  if (stored == values->end() || stored->second.type != platform::RegType::Binary)
    return;
  const std::vector<uint8_t>& bytes = stored->second.bytes;
  restoreGeometry(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size())));
}

bool Ttool::ColumnWidthsStored() {
  // The settings always hold widths; the user's own are the ones that differ from the first ones.
  const TProgramSettings first;
  return Settings.cw0 != first.cw0 || Settings.cw1 != first.cw1;
}

}  // namespace kestory::shell
