// The same-disk warning: the destination compared by device with the drives of ticked entries.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>

#include "catalogue/catalogue.h"
#include "disk/drive_info.h"
#include "restore/same_disk.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

class SameDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_drives_ = Drives;
    ResetCatalogue();
    testing::WriteFileBytes(dir_.File("disk.img"), std::string(4096, '\0'));
    DriveInfo image_volume;
    image_volume.Letter = 'd';
    image_volume.VolumePath = dir_.File("disk.img") + "#p1";  // a partition of an attached image
    image_volume.DevicePath = image_volume.VolumePath;
    Drives = {image_volume};
  }
  void TearDown() override {
    ResetCatalogue();
    Drives = saved_drives_;
  }
  void AddEntry(bool ticked) {
    FileInfo& entry = Catalogue.Prepare();
    entry.DriveIndex = 0;
    entry.DriveLetter = 'd';
    entry.Name = PoolName("f.txt");
    entry.Checked = ticked ? 1 : 0;
    Catalogue.Commit();
  }

  testing::TempDir dir_;
  std::vector<DriveInfo> saved_drives_;
};

TEST_F(SameDiskTest, DestinationBesideTheImageIsTheSameDisk) {
  AddEntry(true);
  EXPECT_TRUE(IsDestinationOnScannedDisk(CatalogueCount, dir_.path()));
  // A destination still to be created counts by its nearest existing folder.
  EXPECT_TRUE(IsDestinationOnScannedDisk(CatalogueCount, dir_.File("not/yet/there")));
}

TEST_F(SameDiskTest, DestinationOnAnotherFileSystemIsNot) {
  struct stat tmp_status {};
  struct stat shm_status {};
  if (stat("/dev/shm", &shm_status) != 0 || stat(dir_.path().c_str(), &tmp_status) != 0 ||
      shm_status.st_dev == tmp_status.st_dev) {
    GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  }
  AddEntry(true);
  EXPECT_FALSE(IsDestinationOnScannedDisk(CatalogueCount, "/dev/shm"));
}

// The block device that holds the temporary folder, found in /dev by its device number.
std::string BlockDeviceOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return "";
  std::error_code error;
  for (const auto& node : std::filesystem::directory_iterator("/dev", error)) {
    struct stat node_status {};
    if (stat(node.path().c_str(), &node_status) == 0 && S_ISBLK(node_status.st_mode) &&
        node_status.st_rdev == status.st_dev) {
      return node.path().string();
    }
  }
  return "";
}

TEST_F(SameDiskTest, DestinationOnTheDrivesBlockDeviceIsTheSameDisk) {
  std::string device = BlockDeviceOf(dir_.path());
  if (device.empty())
    GTEST_SKIP() << "the temporary folder's file system has no block device node here";
  Drives[0].VolumePath = device;  // only stat is used: the device is never opened
  Drives[0].DevicePath = device;
  AddEntry(true);
  EXPECT_TRUE(IsDestinationOnScannedDisk(CatalogueCount, dir_.path()));
}

// A file system mounted from the scanned image (a loop device over it, or ntfs-3g over FUSE) is
// the scanned disk even though the image's own folder is not: writing there changes the image.
TEST_F(SameDiskTest, AMountOfTheScannedImageIsTheScannedDisk) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting an image needs root";
  struct Case {
    std::string tools;
    std::string make;   // makes the image $1
    std::string mount;  // mounts $1 on $2
  };
  const Case cases[] = {
      {"mkfs.ext2 mount", "truncate -s 8M \"$1\" && mkfs.ext2 -q -F \"$1\"",
       "mount -o loop \"$1\" \"$2\""},
      {"mkntfs ntfs-3g", "truncate -s 8M \"$1\" && mkntfs -F -Q \"$1\" >/dev/null 2>&1",
       "ntfs-3g \"$1\" \"$2\""},
  };
  for (const Case& test : cases) {
    ASSERT_TRUE(testing::HaveTools(test.tools)) << test.tools;
    testing::TempDir work;
    const std::string image = work.File("volume.img"), mount_point = work.File("mnt");
    std::filesystem::create_directory(mount_point);
    const std::string arguments =
        " sh " + testing::Quoted(image) + " " + testing::Quoted(mount_point);
    ASSERT_EQ(std::system(("sh -c " + testing::Quoted(test.make) + arguments).c_str()), 0);
    if (std::system(
            ("sh -c " + testing::Quoted(test.mount) + arguments + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "this system cannot mount an image with " << test.tools;
    }
    Drives[0].VolumePath = image;
    Drives[0].DevicePath = image;
    Drives[0].InImageFile = true;
    ResetCatalogue();
    AddEntry(true);
    EXPECT_TRUE(IsDestinationOnScannedDisk(CatalogueCount, mount_point + "/recovered"))
        << test.tools;
    EXPECT_TRUE(IsDestinationOnScannedDevice(CatalogueCount, mount_point)) << test.tools;
    // Beside the image (not inside it) a restore needs no confirmation.
    EXPECT_FALSE(IsDestinationOnScannedDevice(CatalogueCount, work.path())) << test.tools;
    // Another image mounted the same way is not the scanned disk.
    Drives[0].VolumePath = Drives[0].DevicePath = dir_.File("disk.img");
    EXPECT_FALSE(IsDestinationOnScannedDevice(CatalogueCount, mount_point)) << test.tools;
    EXPECT_EQ(std::system(("umount " + testing::Quoted(mount_point)).c_str()), 0);
  }
}

TEST_F(SameDiskTest, OnlyTickedEntriesCount) {
  AddEntry(false);
  EXPECT_FALSE(IsDestinationOnScannedDisk(CatalogueCount, dir_.path()));
  EXPECT_FALSE(IsDestinationOnScannedDisk(CatalogueCount, ""));
}

}  // namespace
}  // namespace kestory
