// Disk images attached in the window: every image attached is ticked as the images of the start
// are, a file without any known layout is still a drive, and a file that cannot serve as an image
// gets a status-log line saying why.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QTimer>
#include <QTreeWidget>

#include "app/text_ids.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "platform/device.h"
#include "platform/volumes.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

class AttachedImagesTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    platform::SetIncludeMachineDevices(false);
    platform::DetachAllImages();
    Drives.clear();
  }
  void TearDown() override {
    platform::DetachAllImages();
    platform::SetIncludeMachineDevices(true);
    ShellTest::TearDown();
  }
  // A file of zeros: no partition table, no file system (a card whose file system is gone).
  std::string RawDump(const std::string& name) {
    std::string path = dir_.File(name);
    kestory::testing::WriteFileBytes(path, std::string(256 * 1024, '\0'));
    return path;
  }
  std::vector<Qt::CheckState> TreeTicks() const {
    std::vector<Qt::CheckState> ticks;
    QTreeWidgetItem* root = window_->drive_tree().topLevelItem(0);
    for (int i = 0; root != nullptr && i < root->childCount(); ++i)
      ticks.push_back(root->child(i)->checkState(0));
    return ticks;
  }

  kestory::testing::TempDir dir_;
};

TEST_F(AttachedImagesTest, EveryAttachedImageIsTickedAndARawDumpIsADriveOfUnknownFileSystem) {
  window_->AddDiskImage(ToQt(RawDump("first.bin")));
  // The user unticks nothing; a second image comes while the first one's tick is kept.
  window_->AddDiskImage(ToQt(RawDump("second.bin")));

  ASSERT_EQ(Drives.size(), 2u);
  for (const DriveInfo& drive : Drives) {
    EXPECT_TRUE(drive.Selected) << drive.DevicePath;
    EXPECT_EQ(drive.FsType, kFsOther);
    EXPECT_EQ(drive.TotalBytes, 256 * 1024);
  }
  EXPECT_EQ(TreeTicks(), (std::vector<Qt::CheckState>{Qt::Checked, Qt::Checked}));
  EXPECT_NE(DriveNodeText(Drives[1]).find("second.bin"), std::string::npos)
      << DriveNodeText(Drives[1]);

  // A drive the user unticked stays unticked when a third image comes.
  window_->ToggleDrive(0);
  window_->AddDiskImage(ToQt(RawDump("third.bin")));
  ASSERT_EQ(Drives.size(), 3u);
  EXPECT_EQ(TreeTicks(), (std::vector<Qt::CheckState>{Qt::Unchecked, Qt::Checked, Qt::Checked}));
}

// The scan thread holds positions in the drive list: an image handed over during a scan joins
// the list once the scan has ended.
TEST_F(AttachedImagesTest, AnImageHandedOverDuringAScanJoinsAfterIt) {
  Drives = {FatDrive('x', true)};
  RegisterEngine(EngineRole::Fat, EngineUntilStopped);
  const std::string dump = RawDump("during.bin");
  size_t drives_while_scanning = 0;
  QTimer handing;
  QObject::connect(&handing, &QTimer::timeout, [&] {
    if (!LogHas(kEngineRunningLine))
      return;
    handing.stop();
    window_->AttachDiskImages({dump});
    drives_while_scanning = Drives.size();
    StopRequested = true;
  });
  handing.start(5);
  window_->StartScanCommand();
  RegisterEngine(EngineRole::Fat, nullptr);

  EXPECT_EQ(drives_while_scanning, 1u);
  ASSERT_EQ(Drives.size(), 1u);  // the image's drive replaced X:, which only the test had made
  EXPECT_EQ(Drives[0].DevicePath, dump);
  EXPECT_TRUE(Drives[0].Selected);
}

TEST_F(AttachedImagesTest, AFileThatCannotBeAnImageIsLoggedWithTheReason) {
  const std::string empty = dir_.File("empty.img");
  kestory::testing::WriteFileBytes(empty, "");
  std::filesystem::create_directory(dir_.File("folder.img"));
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {dir_.File("folder.img"), EISDIR},
      {empty, ENODATA},
      {dir_.File("missing.img"), ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    window_->AddDiskImage(ToQt(c.path));
    EXPECT_TRUE(LogHas(UiText(text::kImageNotAttached, c.path) + ": " +
                       platform::SystemErrorText(c.error)));
  }
  EXPECT_TRUE(Drives.empty());
  EXPECT_TRUE(platform::AttachedImages().empty());
}

}  // namespace
}  // namespace kestory::shell::testing
