// kestory-cli scan and recover on the NTFS fixture image, end to end as a program: every deleted
// file of the manifest is listed with status 100 and restored byte-identical under its folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture_manifest.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::DeletedManifestFiles;
using testing::FreshUserCli;
using testing::ManifestFile;
using testing::Quoted;

std::string Windows(std::string path) {
  for (char& c : path) {
    if (c == '/')
      c = '\\';
  }
  return path;
}

class CliNtfsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(deleted_.empty()) << "no deleted file in ntfs.manifest"; }

  std::string image_ = std::string(KESTORY_FIXTURE_DIR) + "/ntfs.img";
  std::vector<ManifestFile> deleted_ =
      DeletedManifestFiles(std::string(KESTORY_FIXTURE_DIR) + "/ntfs.manifest");
};

// The listing line of a path ("" when it is not listed).
std::string LineOf(const std::string& listing, const std::string& path) {
  const size_t end = listing.find("\tC:" + Windows(path) + "\n");
  if (end == std::string::npos)
    return "";
  const size_t start = listing.rfind('\n', end);
  return listing.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

TEST_F(CliNtfsTest, ScanListsEveryDeletedFileAsExcellent) {
  std::string out = CommandOutput(FreshUserCli() + " scan --image " + image_ + " 2>/dev/null");
  for (const auto& file : deleted_) {
    EXPECT_NE(LineOf(out, file.path).find("\tExcellent (100)\t"), std::string::npos)
        << file.path << "\n"
        << out;
  }
}

// A deleted file of 16 clusters whose first 8 a newer live file took: half of it is left.
TEST_F(CliNtfsTest, APartlyOverwrittenFileIsRatedByItsFreeShare) {
  const std::string image = std::string(KESTORY_FIXTURE_DIR) + "/ntfs_extents.img";
  std::string out = CommandOutput(FreshUserCli() + " scan --image " + image + " 2>/dev/null");
  EXPECT_NE(LineOf(out, "/Partly overwritten.bin").find("\tFair (50)\t"), std::string::npos) << out;
}

TEST_F(CliNtfsTest, RecoverRestoresEveryDeletedFileByteIdentical) {
  testing::TempDir destination;
  std::string log = CommandOutput(FreshUserCli() + " recover --image " + image_ + " --to " +
                                  destination.path() + " 2>&1 >/dev/null");
  for (const auto& file : deleted_) {
    EXPECT_EQ(testing::FileSha256(destination.path() + file.path), file.sha256) << file.path << "\n"
                                                                                << log;
    EXPECT_NE(log.find("Restored successfully: " + destination.path() + file.path),
              std::string::npos)
        << log;
  }
}

TEST_F(CliNtfsTest, ZeroSizedFilesAreListedOnlyWhenAskedFor) {
  const std::string scan =
      FreshUserCli() + " scan --image " + std::string(KESTORY_FIXTURE_DIR) + "/ntfs_extents.img";
  EXPECT_EQ(LineOf(CommandOutput(scan + " 2>/dev/null"), "/Deleted empty.txt"), "");
  const std::string listed =
      LineOf(CommandOutput(scan + " --zero-size 2>/dev/null"), "/Deleted empty.txt");
  EXPECT_NE(listed.find("\tExcellent (100)\t0\t"), std::string::npos) << listed;
}

// --folder keeps the files below the given folders (any case, with or without the final "\").
TEST_F(CliNtfsTest, FolderOptionKeepsTheFilesBelowItsFolders) {
  const std::string out =
      CommandOutput(FreshUserCli() + " scan --image " + image_ +
                    " --folder 'c:\\documents' --folder 'C:\\Old projects\\Drafts\\' 2>/dev/null");
  std::set<std::string> expected, listed;
  for (const auto& file : deleted_) {
    if (file.path.starts_with("/Documents/") || file.path.starts_with("/Old projects/Drafts/"))
      expected.insert(file.path);
    if (!LineOf(out, file.path).empty())
      listed.insert(file.path);
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(listed, expected) << out;
}

// Volumes as users' tools make them on image files: `mkfs.ntfs -F` with nothing else (no CHS
// geometry) and `mkntfs -F -s 4096` (4096-byte sectors), scanned without a sector size. Every
// deleted file of the manifest (which the fixture checked against fls) is listed as intact and
// restored byte-identical under its folders, 25 levels deep and same-named files included.
class CliUserNtfsTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::string image_ = std::string(KESTORY_FIXTURE_DIR) + "/" + GetParam() + ".img";
  std::vector<ManifestFile> deleted_ =
      DeletedManifestFiles(std::string(KESTORY_FIXTURE_DIR) + "/" + GetParam() + ".manifest");
};

TEST_P(CliUserNtfsTest, EveryDeletedFileIsListedAndRestoredByteIdentical) {
  ASSERT_EQ(deleted_.size(), 6u);
  const std::string out = CommandOutput(FreshUserCli() + " scan --image " + image_ + " 2>&1");
  for (const auto& file : deleted_) {
    EXPECT_NE(LineOf(out, file.path).find("\tExcellent (100)\t"), std::string::npos)
        << file.path << "\n"
        << out;
  }
  testing::TempDir destination;
  const std::string log = CommandOutput(FreshUserCli() + " recover --image " + image_ + " --to " +
                                        destination.path() + " 2>&1 >/dev/null");
  for (const auto& file : deleted_) {
    EXPECT_EQ(testing::FileSha256(destination.path() + file.path), file.sha256) << file.path << "\n"
                                                                                << log;
  }
}

// A volume read in sectors other than its own cannot be located: the scan says what is wrong
// with it (not a rights problem) and the program fails.
TEST(CliNtfsRefusal, ASectorSizeThatIsNotTheVolumesIsNamed) {
  const std::string image = std::string(KESTORY_FIXTURE_DIR) + "/ntfs_4k.img";
  const std::string command = FreshUserCli() + " scan --image " + image + " --sector-size 512";
  const std::string err = CommandOutput(command + " 2>&1 >/dev/null");
  EXPECT_NE(err.find("ERROR: Unsupported sector size."), std::string::npos) << err;
  EXPECT_EQ(err.find("Administrator rights"), std::string::npos) << err;
  EXPECT_NE(std::system((command + " >/dev/null 2>&1").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(MadeByUsersTools, CliUserNtfsTest,
                         ::testing::Values("ntfs_default", "ntfs_4k"));

// The fixture attached read-only to a loop device: a real block device, scanned and restored
// from by its device path. The destination is on another file system, so the same-disk check
// lets the restore go ahead.
TEST_F(CliNtfsTest, RecoverReadsABlockDevice) {
  std::string device = CommandOutput("losetup -r -f --show " + Quoted(image_) + " 2>/dev/null");
  if (device.empty())
    GTEST_SKIP() << "no loop device can be attached here";
  device.pop_back();  // the newline
  testing::TempDir destination;
  const std::string log = CommandOutput(FreshUserCli() + " recover " + Quoted(device) + " --to " +
                                        destination.path() + " 2>&1");
  CommandOutput("losetup -d " + Quoted(device));
  EXPECT_EQ(log.find("Possible Data Loss"), std::string::npos) << log;
  for (const auto& file : deleted_)
    EXPECT_EQ(testing::FileSha256(destination.path() + file.path), file.sha256) << file.path << "\n"
                                                                                << log;
}

}  // namespace
}  // namespace kestory
