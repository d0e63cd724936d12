// A Stop pressed before or during a restore stays in force through the real engines' data
// routines (FAT and NTFS, on images made by mkfs.fat/mtools and mkntfs/ntfs-3g): the file ends as
// interrupted, nothing stays behind under its name, and the stop flag is still set for the loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/builtin_engines.h"
#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "restore/restore_writer.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

class RestoreStopTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    platform::SetIncludeMachineDevices(false);
    saved_settings_ = Settings;
    Settings.zf = false;
    Settings.path = destination_.path();
    RegisterBuiltInEngines();
    ResetCatalogue();
  }
  void TearDown() override {
    StopRequested = false;
    ResetCatalogue();
    Drives.clear();
    platform::DetachAllImages();
    Settings = saved_settings_;
    InstallFrontEnd(nullptr);
  }

  testing::RecordingFrontEnd front_end_;
  testing::TempDir destination_;
  TProgramSettings saved_settings_;
};

TEST_P(RestoreStopTest, StopBeforeTheFileEndsItAsInterrupted) {
  ASSERT_TRUE(platform::AttachImage(testing::FixturePath(std::string(GetParam()) + ".img"), 0));
  RefreshDrives();
  for (DriveInfo& drive : Drives)
    drive.Selected = drive.FsType != kFsOther;
  StartScan();
  FileInfo* file = nullptr;
  for (int32_t i = 0; i < CatalogueCount && file == nullptr; ++i) {
    if (Catalogue[i].Size > 0 && !Catalogue[i].Name.empty())
      file = &Catalogue[i];
  }
  ASSERT_NE(file, nullptr) << "the image lists no deleted file with data";

  // The restore of one file (the writer checks the flag between files; a Stop that arrives
  // while the routine starts is seen by the routine).
  StopRequested = true;
  EXPECT_EQ(UndeleteFile(*file, false), kRestoreInterrupted);
  EXPECT_TRUE(StopRequested);
  EXPECT_TRUE(std::filesystem::is_empty(destination_.path()));
  EXPECT_EQ(front_end_.LogTexts().back(),
            "Process interrupted: " + destination_.File(std::string(file->Name.view())));
}

INSTANTIATE_TEST_SUITE_P(Images, RestoreStopTest, ::testing::Values("fat12", "ntfs"));

}  // namespace
}  // namespace kestory
