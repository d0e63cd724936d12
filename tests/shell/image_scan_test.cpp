// The window with the built-in engines on a FAT image made by mkfs.fat and mtools: attaching the
// image lists it as a ticked drive, a scan fills the list and the trees, and the restore command
// writes a ticked deleted file into a folder beside the image (no same-disk question: the image
// cannot change) byte-identical to the manifest's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/builtin_engines.h"
#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "restore/restore_writer.h"
#include "shell/file_list_model.h"
#include "shell/file_ticks.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"
#include "smart/smart_filters.h"
#include "support/shell_command.h"

namespace kestory::shell::testing {
namespace {

using kestory::testing::CommandOutput;
using kestory::testing::FixturePath;
using kestory::testing::Quoted;

constexpr const char* kDeletedLongName = "Deleted document with a long name.txt";
constexpr const char* kDeletedLongNameSha256 =
    "796275208c92bb330c7dff1ee9815d9dac58f08ee6d3b14af364c2d419a89e6c";

// A new folder in the fixture folder, on the same file system as the images; removed at the end.
struct FolderBesideImage {
  FolderBesideImage() {
    std::string pattern = FixturePath("shell-restore-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr)
      path = pattern;
  }
  ~FolderBesideImage() {
    std::error_code ignored;
    if (!path.empty())
      std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

class ImageScanTest : public ShellTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(FixturePath("fat16.img")))
      GTEST_SKIP() << "fixture images not built";
    ShellTest::SetUp();
    RegisterBuiltInEngines();
    RefreshDrivesHook = [] { RefreshDrives(); };
    platform::SetIncludeMachineDevices(false);
    Settings.kfs = false;
    SaveSettings(kSettingsGroupGeneral);
  }
  void TearDown() override {
    if (window_ == nullptr)
      return;
    ShellTest::TearDown();
    platform::DetachAllImages();
    platform::SetIncludeMachineDevices(true);
  }
  int RowNamed(const std::string& name) const {
    std::vector<std::string> names = ColumnTexts(kColumnName);
    for (size_t row = 0; row < names.size(); ++row) {
      if (names[row] == name)
        return static_cast<int>(row);
    }
    return -1;
  }
};

TEST_F(ImageScanTest, ScanOfAnAttachedImageFillsTheWindowAndRestoresAFile) {
  window_->AddDiskImage(ToQt(FixturePath("fat16.img")));
  ASSERT_EQ(Drives.size(), 1u);
  EXPECT_TRUE(Drives[0].Selected);  // image volumes count as removable
  ASSERT_EQ(window_->drive_tree().topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(window_->drive_tree().topLevelItem(0)->child(0)->checkState(0), Qt::Checked);

  window_->show();
  window_->StartScanCommand();
  EXPECT_FALSE(ScanRunning());
  ASSERT_GT(CatalogueCount, 0);
  EXPECT_EQ(window_->file_list_model().rowCount(), static_cast<int>(ViewIndex.size()));
  EXPECT_GT(window_->folder_tree().topLevelItem(0)->child(0)->childCount(), 0);
  EXPECT_GT(window_->types_tree().topLevelItem(0)->childCount(), 0);
  EXPECT_TRUE(LogHas(UiText(text::kScanComplete, std::to_string(CatalogueCount))));
  window_->grab().save(QStringLiteral(KESTORY_SCREENSHOT_PATH));

  int row = RowNamed(kDeletedLongName);
  ASSERT_GE(row, 0);
  window_->ClickFileRow(row, kColumnName, false);
  EXPECT_EQ(SelectedTotal, 8192);
  // A destination beside the image: a restore there cannot change the image, so no same-disk
  // question comes.
  FolderBesideImage destination;
  window_->destination_edit().setText(ToQt(destination.path));
  window_->RestoreCommand();
  EXPECT_EQ(
      std::count(message_titles_.begin(), message_titles_.end(), UiText(text::kPossibleDataLoss)),
      0);
  std::string restored = destination.path + "/" + kDeletedLongName;
  ASSERT_TRUE(std::filesystem::exists(restored));
  std::string sum = CommandOutput("sha256sum " + Quoted(restored));
  EXPECT_EQ(sum.substr(0, 64), kDeletedLongNameSha256);
  EXPECT_TRUE(LogHas(UiText(text::kRestoredSuccessfully, restored)));
  EXPECT_TRUE(LogHas(UiText(text::kEndUndelete)));
  EXPECT_EQ(SelectedTotal, 0);
  EXPECT_TRUE(window_->total_label().isHidden());
  EXPECT_EQ(Catalogue[ViewIndex[row]].Checked, 0);
  EXPECT_FALSE(window_->Restoring());
  EXPECT_EQ(FromQt(window_->restore_button().text()), UiText(text::kRecoverFile));
  // The destination became the stored one.
  EXPECT_EQ(Settings.path, destination.path);
}

}  // namespace
}  // namespace kestory::shell::testing

namespace kestory::shell::testing {
namespace {

// With SmartScan chosen in the settings (sms, mask1), the window's scan carves the attached image
// and lists the files found by type.
TEST_F(ImageScanTest, SmartScanChosenInTheSettingsCarvesTheImage) {
  const std::string image = FixturePath("smart_packed.img");
  if (!std::filesystem::exists(image))
    GTEST_SKIP() << "carving fixture not built";
  Settings.sms = true;
  Settings.sdtex = true;
  Settings.mask1 = static_cast<int32_t>(SmartGroupMask(kSmartGroupImages));
  SaveSettings(kSettingsGroupGeneral);
  window_->AddDiskImage(ToQt(image));
  ASSERT_EQ(Drives.size(), 1u);
  window_->show();
  window_->StartScanCommand();
  EXPECT_FALSE(ScanRunning());
  ASSERT_GT(CatalogueCount, 0);
  EXPECT_TRUE(LogHas(UiText(text::kUsingSmartScan) + " " + UiText(text::kAllSupportedImageTypes)));
  int jpegs = 0;
  for (const std::string& name : ColumnTexts(kColumnName)) {
    EXPECT_NE(name.find('.'), std::string::npos) << name;
    const std::string extension = name.substr(name.rfind('.') + 1);
    EXPECT_TRUE(extension == "JPG" || extension == "BMP" || extension == "PNG" ||
                extension == "GIF" || extension == "HEIC" || extension == "TIF" ||
                extension == "RAW")
        << name;
    jpegs += extension == "JPG";
  }
  EXPECT_GT(jpegs, 0);
  EXPECT_EQ(Catalogue[0].Kind, CarvedFile);
}

}  // namespace
}  // namespace kestory::shell::testing
