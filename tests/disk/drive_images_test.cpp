// The drive list built from attached disk images through the platform, and readers opened on
// the drives it lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/disk_images.h"
#include "disk/drives.h"
#include "disk/sector_reader.h"
#include "platform/volumes.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::kMiB;
using testing::kSector;
using testing::MakeSparseFile;
using testing::PartitionSpec;
using testing::TempDir;

// Each test starts from clean globals: machine devices left out, no images attached, an empty
// Drives list and a recording front end that catches what is logged. TearDown undoes the same, so
// attached images and drives do not carry into the next test.
class DriveImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The exact drive counts and letters checked below assume the list holds only the attached
    // images' drives.
    platform::SetIncludeMachineDevices(false);
    platform::DetachAllImages();
    Drives.clear();
    InstallFrontEnd(&front_end_);
  }
  void TearDown() override {
    InstallFrontEnd(nullptr);
    platform::DetachAllImages();
    Drives.clear();
  }

  // 1 MiB lead, FAT32 of 40 MiB, a 20 MiB gap, NTFS of 16 MiB, a 12 MiB tail: 89 MiB.
  std::string PartitionedImage() {
    std::string image = dir_.File("disk.img");
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; a
    // failed step still marks the test failed.
    EXPECT_TRUE(MakeSparseFile(image, 89 * kMiB));
    // Type c is FAT32 with LBA and 7 is NTFS in MBR terms. FAT runs from 1 to 41 MiB, NTFS from 61
    // to 77 MiB, leaving a 20 MiB gap and a 12 MiB tail up to 89 MiB.
    EXPECT_TRUE(testing::WritePartitionTable(
        image, {{1 * kMiB, 40 * kMiB, "c"}, {61 * kMiB, 16 * kMiB, "7"}}));
    EXPECT_TRUE(testing::WriteFatVolume(image, 1 * kMiB, 40 * kMiB, 32));
    EXPECT_TRUE(testing::WriteNtfsVolume(image, dir_.File("ntfs.part"), 61 * kMiB, 16 * kMiB));
    return image;
  }

  // Keeps the entries with a raw device path, which in these images are the unallocated areas. The
  // pointers point into Drives and hold only until the list is next rebuilt.
  std::vector<const DriveInfo*> Areas() const {
    std::vector<const DriveInfo*> areas;
    for (const auto& drive : Drives) {
      if (!drive.RawDevicePath.empty())
        areas.push_back(&drive);
    }
    return areas;
  }

  TempDir dir_;
  testing::RecordingFrontEnd front_end_;
};

TEST_F(DriveImagesTest, PartitionedImageListsItsVolumesAndTheGapsBetween) {
  ASSERT_TRUE(platform::AttachImage(PartitionedImage()));
  EnumerateDrives();

  // Two volumes, then two unallocated areas: the gap and the tail.
  ASSERT_EQ(Drives.size(), 4u);
  const DriveInfo& fat = Drives[0];
  const DriveInfo& ntfs = Drives[1];
  EXPECT_EQ(fat.Label, "C:\\");
  EXPECT_EQ(fat.FsType, kFsFat32);
  EXPECT_EQ(fat.FsName, "FAT32");
  EXPECT_EQ(fat.MediaKind, kMediaRemovable);
  EXPECT_EQ(fat.DiskNumber, 0);
  EXPECT_EQ(fat.ExtentStart, 1 * kMiB);
  EXPECT_EQ(fat.ExtentLength, 40 * kMiB);
  EXPECT_GT(fat.ClusterSize, 0u);
  // The data area: the whole partition less the reserved sectors and the tables.
  EXPECT_GT(fat.TotalBytes, 38 * kMiB);
  EXPECT_LE(fat.TotalBytes, 40 * kMiB);
  EXPECT_LE(fat.FreeBytes, fat.TotalBytes);
  EXPECT_GT(fat.FreeBytes, 0);

  EXPECT_EQ(ntfs.Label, "D:\\");
  EXPECT_EQ(ntfs.FsType, kFsNtfs);
  EXPECT_EQ(ntfs.ExtentStart, 61 * kMiB);
  EXPECT_GT(ntfs.TotalBytes, 15 * kMiB);
  EXPECT_LE(ntfs.TotalBytes, 16 * kMiB);
  EXPECT_LT(ntfs.FreeBytes, ntfs.TotalBytes);  // the MFT and its friends take some

  auto areas = Areas();
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0]->Label, "Unallocated");
  EXPECT_EQ(areas[0]->RawDevicePath, "\\\\.\\PhysicalDrive0");
  // 41 MiB is where FAT ends (1 + 40) and 61 MiB is where NTFS starts, so the gap is 20 MiB.
  EXPECT_EQ(areas[0]->StartOffset, 41 * kMiB);
  EXPECT_EQ(areas[0]->EndOffset, 61 * kMiB);
  EXPECT_EQ(areas[0]->TotalBytes, 20 * kMiB);
  EXPECT_EQ(areas[0]->MediaKind, kMediaFixed);
  // NTFS ends at 61 + 16 = 77 MiB and the file at 89 MiB, so the tail is 12 MiB.
  EXPECT_EQ(areas[1]->StartOffset, 77 * kMiB);
  EXPECT_EQ(areas[1]->EndOffset, 89 * kMiB);
  EXPECT_EQ(FastSearchText(), "Fast Search (4)");
}

TEST_F(DriveImagesTest, ReadersOpenTheListedVolumes) {
  ASSERT_TRUE(platform::AttachImage(PartitionedImage()));
  EnumerateDrives();
  ASSERT_GE(Drives.size(), 2u);

  // Volumes are opened by the letter the list gave them.
  auto fat = TBuffer::OpenVolume("c", true, 64);
  ASSERT_EQ(fat->OpenState, TBuffer::kReady);
  EXPECT_LE(fat->TotalSectors() * kSector, 40 * kMiB);
  EXPECT_GT(fat->TotalSectors() * kSector, 39 * kMiB);
  char text[8] = {};
  // Offset 0x52 of a FAT32 boot sector holds the file-system type text, so reading it shows the
  // reader starts at the partition and not at the disk.
  ASSERT_EQ(fat->ReadBytes(8, text, 0x52), 8u);
  EXPECT_EQ(std::string(text, 8), "FAT32   ");

  auto ntfs = TBuffer::OpenVolume("d", false, 64);
  ASSERT_EQ(ntfs->OpenState, TBuffer::kReady);
  // Offset 3 of an NTFS boot sector holds the OEM name.
  ASSERT_EQ(ntfs->ReadBytes(8, text, 3), 8u);
  EXPECT_EQ(std::string(text, 8), "NTFS    ");
  // Opening both readers logged nothing.
  EXPECT_TRUE(front_end_.LogTexts().empty());
}

TEST_F(DriveImagesTest, GapsOfEightMegabytesAreNotListedAndOneSectorMoreIs) {
  std::string image = dir_.File("gaps.img");
  // Unformatted partitions: listed as volumes without letter, which cover their extents.
  const int64_t first_end = 1 * kMiB + 16 * kMiB;
  const int64_t second_start = first_end + 8 * kMiB;
  const int64_t second_end = second_start + 16 * kMiB;
  const int64_t third_start = second_end + 8 * kMiB + kSector;
  const int64_t disk_end = third_start + 16 * kMiB;
  ASSERT_TRUE(MakeSparseFile(image, disk_end));
  ASSERT_TRUE(testing::WritePartitionTable(image, {{1 * kMiB, 16 * kMiB, "83"},
                                                   {second_start, 16 * kMiB, "83"},
                                                   {third_start, 16 * kMiB, "83"}}));
  ASSERT_TRUE(platform::AttachImage(image));
  EnumerateDrives();

  auto areas = Areas();
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0]->StartOffset, second_end);
  EXPECT_EQ(areas[0]->EndOffset, third_start);
  int unassigned = 0;
  for (const auto& drive : Drives)
    unassigned += drive.Label == "Unassigned";
  EXPECT_EQ(unassigned, 3);
}

// With no partition table, the FAT16 volume at offset 0 becomes the single drive, covering the
// whole file.
TEST_F(DriveImagesTest, BareFileSystemImageIsOneVolume) {
  std::string image = dir_.File("floppy.img");
  ASSERT_TRUE(MakeSparseFile(image, 16 * kMiB));
  ASSERT_TRUE(testing::WriteFatVolume(image, 0, 16 * kMiB, 16));
  ASSERT_TRUE(platform::AttachImage(image));
  EnumerateDrives();

  ASSERT_EQ(Drives.size(), 1u);
  EXPECT_EQ(Drives[0].Label, "C:\\");
  EXPECT_EQ(Drives[0].FsType, kFsFat);
  EXPECT_EQ(Drives[0].ExtentStart, 0);
  EXPECT_EQ(Drives[0].ExtentLength, 16 * kMiB);
  EXPECT_EQ(DriveNodeText(Drives[0]).rfind("C:\\ floppy.img (", 0), 0u) << DriveNodeText(Drives[0]);
}

TEST_F(DriveImagesTest, FileWithoutLayoutIsOneDriveOfUnknownFileSystem) {
  // A raw dump of a card whose file system is gone: the sweeps still need a drive to scan.
  std::string image = dir_.File("card.bin");
  ASSERT_TRUE(MakeSparseFile(image, 3 * kMiB));
  ASSERT_TRUE(platform::AttachImage(image));
  // RefreshDrives, unlike EnumerateDrives, also sets Selected, which this test checks.
  RefreshDrives();

  ASSERT_EQ(Drives.size(), 1u);
  const DriveInfo& drive = Drives[0];
  EXPECT_EQ(drive.FsType, kFsOther);
  // No letter, so the node text below says Unassigned.
  EXPECT_EQ(drive.Letter, '?');
  EXPECT_EQ(drive.DevicePath, image);
  EXPECT_EQ(drive.StartOffset, 0);
  EXPECT_EQ(drive.TotalBytes, 3 * kMiB);
  EXPECT_TRUE(drive.Selected);
  EXPECT_TRUE(drive.InImageFile);
  EXPECT_EQ(DriveNodeText(drive), "Unassigned card.bin (3.00 MB)");
}

TEST_F(DriveImagesTest, UnallocatedAreasNameTheImageTheyBelongTo) {
  const std::string image = PartitionedImage();
  ASSERT_TRUE(platform::AttachImage(image));
  EnumerateDrives();
  auto areas = Areas();
  ASSERT_EQ(areas.size(), 2u);
  // Each area carries the image's path as its DiskPath and reports being in an image file.
  for (const DriveInfo* area : areas) {
    EXPECT_EQ(area->DiskPath, image);
    EXPECT_TRUE(area->InImageFile);
    EXPECT_TRUE(DriveInImageFile(*area));
  }
  EXPECT_EQ(DriveNodeText(*areas[0]), "Unallocated disk.img (20.00 MB)");
  EXPECT_EQ(Drives[0].DiskPath, image);  // the volumes know their disk too
}

TEST_F(DriveImagesTest, RefreshPreselectsImageVolumesAndThenKeepsTheUsersChoice) {
  ASSERT_TRUE(platform::AttachImage(PartitionedImage()));
  RefreshDrives();
  ASSERT_EQ(Drives.size(), 4u);
  // Image volumes are removable, so they are preselected; unallocated areas are fixed.
  EXPECT_TRUE(Drives[0].Selected);
  EXPECT_TRUE(Drives[1].Selected);
  EXPECT_FALSE(Drives[2].Selected);
  EXPECT_FALSE(Drives[3].Selected);

  // The user's changes must survive the next refresh: C: turned off and the tail turned on.
  Drives[0].Selected = false;
  Drives[3].Selected = true;  // the tail
  RefreshDrives();
  ASSERT_EQ(Drives.size(), 4u);
  EXPECT_FALSE(Drives[0].Selected);
  EXPECT_TRUE(Drives[1].Selected);
  EXPECT_FALSE(Drives[2].Selected);
  EXPECT_TRUE(Drives[3].Selected);
  EXPECT_EQ(Drives[1].Label, "D:\\");  // letters stay with their volumes
}

}  // namespace
// A rebuilt list keeps the scan's results with their drives: found files follow their drive to its
// new position (another image's volume comes in between), and point nowhere once it is gone.
TEST_F(DriveImagesTest, RefreshKeepsFoundFilesWithTheirDrives) {
  const std::string first = PartitionedImage();
  ASSERT_TRUE(platform::AttachImage(first));
  RefreshDrives();
  ASSERT_EQ(Drives.size(), 4u);  // C:, D:, the gap, the tail
  ResetCatalogue();
  // One entry each for D: (index 1), the tail (index 3) and no drive (-1).
  for (int8_t drive : {int8_t{1}, int8_t{3}, int8_t{-1}}) {
    FileInfo& entry = Catalogue.Prepare();
    entry.Name = PoolName("found.txt");
    entry.DriveIndex = drive;
    Catalogue.Commit();
  }
  // Folder data on D: must also come through the rebuild untouched.
  Drives[1].FolderTable.resize(3);
  Drives[1].FolderCount = 3;

  std::string second = dir_.File("floppy.img");
  ASSERT_TRUE(MakeSparseFile(second, 16 * kMiB));
  ASSERT_TRUE(testing::WriteFatVolume(second, 0, 16 * kMiB, 16));
  ASSERT_TRUE(platform::AttachImage(second));
  RefreshDrives();
  ASSERT_EQ(Drives.size(), 5u);  // E: comes before the unallocated areas
  EXPECT_EQ(Drives[2].Label, "E:\\");
  // E: takes index 2, so D: stays at 1 while the tail moves from 3 to 4, and -1 stays -1.
  EXPECT_EQ(Catalogue[0].DriveIndex, 1);
  EXPECT_EQ(Catalogue[1].DriveIndex, 4);
  EXPECT_EQ(Catalogue[2].DriveIndex, -1);
  EXPECT_EQ(Drives[1].FolderCount, 3);
  EXPECT_EQ(Drives[1].FolderTable.size(), 3u);

  platform::DetachImage(first);
  // Only E: remains, so entries that pointed at the first image's drives now point nowhere.
  RefreshDrives();
  ASSERT_EQ(Drives.size(), 1u);
  EXPECT_EQ(Catalogue[0].DriveIndex, -1);
  EXPECT_EQ(Catalogue[1].DriveIndex, -1);
  // Clears the global catalogue so these entries do not reach other tests.
  ResetCatalogue();
}

}  // namespace kestory
