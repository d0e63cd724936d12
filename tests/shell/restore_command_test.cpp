// The restore command's checks in the window: a destination that is not there and is not made
// ends the command with nothing restored and the typed text kept, the create question comes once
// per command, and the same-disk question is asked for a device source, never for an image file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QLineEdit>
#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/show_files.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "restore/data_routines.h"
#include "shell/file_ticks.h"
#include "shell/qt_front_end.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

class RestoreCommandTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A question box takes the focus from the destination box, which finishes its editing: the
    // hook does what that focus change does.
    window_->front_end().SetMessageHook(
        [this](const std::string& title, const std::string& text, int, MessageButtons) {
          message_titles_.push_back(title);
          message_texts_.push_back(text);
          emit window_->destination_edit().editingFinished();
          return text.rfind(UiText(text::kSameDiskWarning), 0) == 0 ? same_disk_answer_ : answer_;
        });
    RegisterDataRoutine(FatEntry, [this](const FileInfo& entry, RestoreStream& output) {
      ++copies_;
      std::string data(static_cast<size_t>(entry.Size), 'k');
      output.Write(data.data(), entry.Size);
      return kRestored;
    });
  }
  void TearDown() override {
    RegisterDataRoutine(FatEntry, nullptr);
    platform::DetachAllImages();
    ShellTest::TearDown();
  }
  // Two ticked records of drive 0 and the window idle with them listed.
  void TickTwoRecords() {
    AddRecord({"a.txt", 10});
    AddRecord({"b.txt", 20});
    window_->SetScanState(false);
    ShowFiles(0, '?', 0);
    window_->TickAllFiles(true);
  }
  void StoreDestination(const std::string& path) {
    Settings.path = path;
    SaveSettings(kSettingsGroupGeneral);
  }
  std::vector<std::string> Texts(std::initializer_list<int> ids) {
    std::vector<std::string> texts;
    for (int id : ids)
      texts.push_back(UiText(id));
    return texts;
  }
  bool SameDiskAsked() const {
    for (const std::string& title : message_titles_) {
      if (title == UiText(text::kPossibleDataLoss))
        return true;
    }
    return false;
  }

  int copies_ = 0;
  MessageAnswer same_disk_answer_ = MessageAnswer::No;
};

TEST_F(RestoreCommandTest, ADestinationThatIsNotMadeEndsTheCommandAndKeepsTheTypedText) {
  kestory::testing::TempDir root;
  kestory::testing::WriteFileBytes(root.File("file"), "x");
  struct Case {
    const char* name;
    std::string typed;
    MessageAnswer answer;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"a folder under a file cannot be made",
       root.File("file/sub"),
       MessageAnswer::Yes,
       {text::kCreateFolderQuestion, text::kCreateFolderFailed}},
      {"No leaves the folder unmade",
       root.File("wanted"),
       MessageAnswer::No,
       {text::kCreateFolderQuestion}},
  };
  TickTwoRecords();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreDestination(root.path());
    message_texts_.clear();
    answer_ = c.answer;
    window_->destination_edit().setText(ToQt(c.typed));
    window_->RestoreCommand();

    std::vector<std::string> expected;
    for (int id : c.messages)
      expected.push_back(UiText(id));
    EXPECT_EQ(message_texts_, expected);  // one question, and no same-disk question after it
    EXPECT_EQ(copies_, 0);
    EXPECT_FALSE(LogHas(UiText(text::kStartUndelete)));
    EXPECT_EQ(FromQt(window_->destination_edit().text()), c.typed);
    LoadSettings();
    EXPECT_EQ(Settings.path, root.path());
    EXPECT_EQ(SelectedTotal, 30);  // the records keep their ticks
  }
  // Nothing was written anywhere: the stored folder holds only the file put there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);
  EXPECT_FALSE(std::filesystem::exists(root.File("wanted")));
}

TEST_F(RestoreCommandTest, AFolderMadeOnRequestIsAskedForOnceAndRestoredInto) {
  kestory::testing::TempDir root;
  TickTwoRecords();
  StoreDestination(root.path());
  const std::string wanted = root.File("new/deeper");
  window_->destination_edit().setText(ToQt(wanted));
  window_->RestoreCommand();

  EXPECT_EQ(message_texts_, Texts({text::kCreateFolderQuestion}));
  EXPECT_EQ(copies_, 2);
  EXPECT_TRUE(std::filesystem::exists(wanted + "/a.txt"));
  EXPECT_TRUE(std::filesystem::exists(wanted + "/b.txt"));
  LoadSettings();
  EXPECT_EQ(Settings.path, wanted);
}

// The block device that holds a path's file system, found through sysfs; "" when it has none
// with a device node (an overlay, a tmpfs).
std::string BlockDeviceHolding(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return "";
  std::ifstream uevent("/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" +
                       std::to_string(minor(status.st_dev)) + "/uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line.rfind("DEVNAME=", 0) == 0) {
      std::string node = "/dev/" + line.substr(8);
      struct stat node_status {};
      if (stat(node.c_str(), &node_status) == 0 && S_ISBLK(node_status.st_mode))
        return node;
    }
  }
  return "";
}

TEST_F(RestoreCommandTest, SameDiskQuestionIsForDevicesNotForImageFiles) {
  kestory::testing::TempDir root;
  // An image file beside the destination, attached and listed as the drive list lists it.
  const std::string image = root.File("card.img");
  kestory::testing::WriteFileBytes(image, std::string(64 * 1024, '\0'));
  platform::SetIncludeMachineDevices(false);
  ASSERT_TRUE(platform::AttachImage(image));
  EnumerateDrives();
  platform::SetIncludeMachineDevices(true);
  ASSERT_EQ(Drives.size(), 1u);
  ASSERT_TRUE(Drives[0].InImageFile);
  Drives[0].Letter = 'x';  // the drive of the records AddRecord makes
  TickTwoRecords();
  const std::string destination = root.File("out");
  std::filesystem::create_directory(destination);
  StoreDestination(destination);
  window_->destination_edit().setText(ToQt(destination));
  window_->RestoreCommand();
  EXPECT_FALSE(SameDiskAsked());
  EXPECT_EQ(copies_, 2);

  // The same destination for a drive on the block device that holds it: asked, and No stops.
  const std::string device = BlockDeviceHolding(destination);
  if (device.empty())
    GTEST_SKIP() << "the temporary folder lies on no block device here";
  DriveInfo volume = FatDrive('x', true);
  volume.VolumePath = device;  // only looked at, never opened
  volume.DevicePath = device;
  Drives = {volume};
  ShowFiles(0, '?', 0);
  window_->TickAllFiles(true);
  copies_ = 0;
  window_->RestoreCommand();
  EXPECT_TRUE(SameDiskAsked());
  EXPECT_EQ(copies_, 0);
}

}  // namespace
}  // namespace kestory::shell::testing
