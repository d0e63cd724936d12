// The destination folder box and the restore command: its checks, the restoring state and Stop.
#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QUrl>

#include "app/settings.h"
#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "restore/output_path.h"
#include "restore/restore_writer.h"
#include "restore/same_disk.h"
#include "shell/button_looks.h"
#include "shell/device_watcher.h"
#include "shell/main_window.h"
#include "shell/preview_panel.h"
#include "shell/qt_front_end.h"
#include "shell/qt_text.h"
#include "shell/step_button.h"
#include "shell/top_band.h"

namespace kestory::shell {
namespace {

bool DirectoryExists(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

// --- Destination and restore ----------------------------------------------------------------

bool Ttool::CommitDestination(DestinationFailure on_failure) {
  // The question box takes the focus from the box, which finishes its editing once more: that
  // belongs to the question already asked.
  if (committing_destination_)
    return false;
  committing_destination_ = true;
  bool committed = CheckDestination(on_failure);
  committing_destination_ = false;
  browsed_folder_.clear();
  return committed;
}

bool Ttool::CheckDestination(DestinationFailure on_failure) {
  LoadSettings();
  QString stored = ToQt(Settings.path);
  QString typed = destination_edit_->text().trimmed();
  if (typed.isEmpty())
    return false;
  if (!DirectoryExists(typed)) {
    MessageAnswer answer =
        front_end_->Ask(ProgramTitle(), UiText(text::kCreateFolderQuestion), kDialogQuestion,
                        MessageButtons::YesNo, MessageAnswer::Yes);
    bool keep_typed = on_failure == DestinationFailure::KeepTyped;
    if (answer == MessageAnswer::Yes) {
      if (!CreateFolderTree(FromQt(typed))) {
        front_end_->Ask(ProgramTitle(), UiText(text::kCreateFolderFailed), kDialogWarning,
                        MessageButtons::Ok, MessageAnswer::Ok);
        if (!keep_typed)
          ShowStoredDestination(stored);
      }
    } else if (!keep_typed) {
      if (browsed_folder_.isEmpty())
        ShowStoredDestination(stored);
      else
        destination_edit_->setText(browsed_folder_);
    }
    if (!DirectoryExists(destination_edit_->text().trimmed())) {
      if (!keep_typed)
        ShowStoredDestination(stored);
      return false;
    }
  }
  QString committed = destination_edit_->text().trimmed();
  if (committed != stored) {
    Settings.path = FromQt(committed);
    SaveSettings(kSettingsGroupGeneral);
  }
  shown_destination_ = committed;
  return true;
}

void Ttool::ShowStoredDestination(const QString& stored) {
  destination_edit_->setText(stored);
  shown_destination_ = stored;
}

void Ttool::OpenDestinationFolder() {
  QString folder = destination_edit_->text().trimmed();
  if (!DirectoryExists(folder)) {
    LogLine(UiText(text::kFolderMissing, FromQt(folder)));
    return;
  }
  if (!url_opener_(QUrl::fromLocalFile(folder)))
    LogLine(UiText(text::kCannotOpen, FromQt(folder)));
}

void Ttool::SetRestoringState(bool restoring) {
  if (restoring) {
    // The restore reads the drives through the same engine state as a preview fetch.
    StopPreviews(true);
    preview_panel_->Clear();
    ShowStatusPanel();  // the progress bar
  }
  restoring_ = restoring;
  if (restoring)
    StopRequested = false;
  SetWorkControlsEnabled(!restoring);
  drive_tree_->setEnabled(!restoring);
  filter_link_->setEnabled(!restoring);
  stop_button_->setEnabled(restoring);
  progress_panel_->setVisible(restoring);
  if (restoring)
    top_band_->SetButtonLooks(kLookDisabled, kLookBusy);
  else
    top_band_->SetButtonLooks(kLookDone, kLookReady);
  undelete_selected_->setText(QtText(restoring ? text::kUndeleteSelected : text::kRestoreSelected));
  undelete_selected_->setEnabled(true);
  // Drives pulled out during the restore leave the list once its loop has returned.
  if (!restoring) {
    ApplyDeferredDriveRemovals();
    ApplyDeferredImages();
    ReleasePreviews();
  }
  QCoreApplication::processEvents();
}

void Ttool::RestoreCommand() {
  if (DeferUntilWorkerReturns([this] { RestoreCommand(); }))
    return;
  if (!restore_button_->isEnabled())
    return;
  StopRunTimer();
  if (restoring_ || RestoreRunning) {
    StopRequested = true;
    return;
  }
  std::string destination = FromQt(destination_edit_->text().trimmed());
  if (destination.empty()) {
    front_end_->Ask(ProgramTitle(), UiText(text::kSpecifyDestination), kDialogWarning,
                    MessageButtons::Ok, MessageAnswer::Ok);
    return;
  }
  // A destination that is not there and is not made now ends the command: the files go where
  // the box says or nowhere, and the box keeps what was typed.
  if (destination != Settings.path || !DirectoryExists(ToQt(destination))) {
    if (!CommitDestination(DestinationFailure::KeepTyped))
      return;
    destination = FromQt(destination_edit_->text().trimmed());
  }
  // Only a device can lose data to a restore: writing beside an image file never changes it.
  if (IsDestinationOnScannedDevice(CatalogueCount, destination)) {
    std::string question =
        UiText(text::kSameDiskWarning) + "\r\n\r\n" + UiText(text::kContinueQuestion);
    if (front_end_->Ask(UiText(text::kPossibleDataLoss), question, kDialogWarning,
                        MessageButtons::YesNo, MessageAnswer::No) != MessageAnswer::Yes)
      return;
  }
  Settings.path = destination;
  SetRestoringState(true);
  UndeleteSelected();
  QCoreApplication::processEvents();
  SetRestoringState(false);
  AfterTicksChanged();
}

}  // namespace kestory::shell
