/*
 * Checks the drive-list code through its public functions. MarkDiskRegion cuts a region list, and
 * BuildDriveList turns a platform::SystemLayout of volumes and disks into DriveInfo entries.
 * RestoreSelection sets the ticks, RemoveDrive shrinks the global Drives list and renumbers
 * catalogue entries, and the name and text helpers format drives. Layouts come from the Volume and
 * Disk helpers, which use fixed figures, so each size in the expectations can be traced back to a
 * cluster count or an extent. Tests that fill the global Drives list or the catalogue clear them
 * before returning, because later tests read the same shared state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "disk/drives.h"
#include "platform/volumes.h"

namespace kestory {
namespace {

// One mebibyte. Extents are measured in it so that SizeMB comes out whole, e.g. a 40 * kMiB extent
// gives SizeMB 40.0.
constexpr int64_t kMiB = 1024 * 1024;

// ---- Disk regions ----

struct RegionCase {
  // One MarkDiskRegion case: the name shown by SCOPED_TRACE, the list before, the region to mark
  // (Start, Length, Used) and the list expected after.
  const char* name;
  std::vector<DiskRegion> before;
  DiskRegion marked;
  std::vector<DiskRegion> after;  // sorted by start
};

// Compares the lists without regard to the order of a, because marking may append a region rather
// than insert it. a is taken by value so that sorting it leaves the caller's list alone, and b
// must already be sorted by Start. The sort is stable, so regions with the same start keep their
// produced order: in the empty-range case {0,0,true} must still come before {0,100,false}.
bool SameRegions(std::vector<DiskRegion> a, const std::vector<DiskRegion>& b) {
  std::stable_sort(a.begin(), a.end(), [](auto& x, auto& y) { return x.Start < y.Start; });
  // The four-iterator form of std::equal also fails when the lengths differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto& x, auto& y) {
    return x.Start == y.Start && x.Length == y.Length && x.Used == y.Used;
  });
}

// The cases show the rules. Marking cuts an unused region around the marked range, and a range
// inside a used region changes nothing. A range outside every region is added as it is. A range
// longer than the region it starts in replaces that region whole and leaves the next region
// untouched: marking 0..50 over 0..40 and 40..100 gives 0..50 used and 40..100 unchanged.
TEST(DiskRegions, MarkingCutsUnusedRegionsAndLeavesUsedOnesAlone) {
  const std::vector<RegionCase> cases = {
      {"into an empty list", {}, {0, 100, false}, {{0, 100, false}}},
      {"at a region's start", {{0, 100, false}}, {0, 30, true}, {{0, 30, true}, {30, 70, false}}},
      {"inside a region",
       {{0, 100, false}},
       {40, 20, true},
       {{0, 40, false}, {40, 20, true}, {60, 40, false}}},
      {"up to a region's end", {{0, 100, false}}, {40, 60, true}, {{0, 40, false}, {40, 60, true}}},
      {"inside a used region",
       {{0, 40, true}, {40, 60, false}},
       {10, 5, false},
       {{0, 40, true}, {40, 60, false}}},
      {"outside every region",
       {{0, 100, false}},
       {200, 10, true},
       {{0, 100, false}, {200, 10, true}}},
      {"longer than the region it starts",
       {{40, 60, false}, {0, 40, false}},
       {0, 50, true},
       {{0, 50, true}, {40, 60, false}}},
      {"empty range at the start",
       {{0, 100, false}},
       {0, 0, true},
       {{0, 0, true}, {0, 100, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own copy of the before list.
    auto regions = c.before;
    MarkDiskRegion(regions, c.marked.Start, c.marked.Length, c.marked.Used);
    EXPECT_TRUE(SameRegions(regions, c.after));
  }
}

// ---- The drive list of a layout ----

platform::VolumeDescription Volume(char letter, int disk, int64_t start, int64_t length,
                                   uint64_t total_clusters, const char* fs = "NTFS") {
  // Builds a fixed-drive volume with figures of 8 sectors per cluster of 512 bytes, half of
  // total_clusters free. Each cluster is therefore 4096 bytes, so 10240 clusters give TotalBytes
  // 10240 * 4096 and FreeBytes 5120 * 4096. A letter of 0 means the volume has none.
  platform::VolumeDescription volume;
  // The path holds the letter, or '0' when there is none, followed by the start, so unlettered
  // volumes at different starts get different paths. For example, no letter at start 0 gives
  // /dev/vol00.
  volume.device_path = std::string("/dev/vol") + (letter ? letter : '0') + std::to_string(start);
  volume.letter = letter;
  volume.drive_type = platform::kDriveTypeFixed;
  volume.disk_number = disk;
  volume.extent_start = start;
  volume.extent_length = length;
  volume.fs_name = fs;
  volume.free_space = platform::FreeSpaceFigures{8, 512, total_clusters / 2, total_clusters};
  return volume;
}

// A disk has no partition entries unless they are given. Its size_bytes is where the last
// unallocated area ends.
platform::DiskDescription Disk(int number, int64_t size,
                               std::vector<platform::PartitionEntry> partitions = {}) {
  platform::DiskDescription disk;
  disk.number = number;
  disk.device_path = "/dev/disk" + std::to_string(number);
  disk.size_bytes = size;
  disk.partitions = std::move(partitions);
  return disk;
}

// Reduces a drive list to its labels, so that order and kinds can be checked in one comparison.
std::vector<std::string> Labels(const std::vector<DriveInfo>& drives) {
  std::vector<std::string> labels;
  for (const auto& drive : drives)
    labels.push_back(drive.Label);
  return labels;
}

// Lettered volumes are sorted by letter whatever their order in the layout (e comes before c
// here). The unlettered volume follows, with Letter '?' and the label Unassigned. The three
// extents cover the disk exactly (0..10, 10..50 and 50..100 MiB), so no Unallocated entry appears.
TEST(DriveList, LetteredVolumesComeFirstInLetterOrderWithTheirFigures) {
  platform::SystemLayout layout;
  layout.volumes.push_back(Volume('e', 0, 50 * kMiB, 50 * kMiB, 12800, "FAT32"));
  layout.volumes.push_back(Volume(0, 0, 0, 10 * kMiB, 2560, "ext4"));
  layout.volumes.push_back(Volume('c', 0, 10 * kMiB, 40 * kMiB, 10240));
  // volumes[0] is the e: volume, and only its drive type changes, which gives kMediaRemovable.
  layout.volumes[0].drive_type = platform::kDriveTypeRemovable;
  layout.disks.push_back(Disk(0, 100 * kMiB));

  auto drives = BuildDriveList(layout);
  ASSERT_EQ(Labels(drives), (std::vector<std::string>{"C:\\", "E:\\", "Unassigned"}));
  const DriveInfo& c = drives[0];
  EXPECT_EQ(c.Letter, 'c');
  EXPECT_EQ(c.FsType, kFsNtfs);
  EXPECT_EQ(c.ClusterSize, 4096u);
  EXPECT_EQ(c.TotalBytes, 10240 * 4096);
  EXPECT_EQ(c.FreeBytes, 5120 * 4096);
  EXPECT_DOUBLE_EQ(c.SizeMB, 40.0);
  EXPECT_EQ(c.ExtentStart, 10 * kMiB);
  // Only unallocated areas carry a raw path and raw offsets; a volume leaves them at their
  // defaults.
  EXPECT_EQ(c.StartOffset, 0);
  EXPECT_TRUE(c.RawDevicePath.empty());
  EXPECT_FALSE(c.Selected);
  EXPECT_EQ(drives[1].FsType, kFsFat32);
  EXPECT_EQ(drives[1].MediaKind, kMediaRemovable);
  EXPECT_EQ(drives[2].Letter, '?');
  EXPECT_EQ(drives[2].DevicePath, "/dev/vol00");
  EXPECT_EQ(drives[2].FsType, kFsOther);
  EXPECT_EQ(drives[2].FsName, "ext4");
}

// A lettered volume whose figures give zero total clusters, or that has no figures at all, is left
// out. An unlettered volume with zero figures becomes Unmounted and is sized by its extent. An
// unlettered volume without figures becomes Unassigned. A volume with neither an extent nor
// figures is left out.
TEST(DriveList, VolumesWithoutUsableFiguresAreLeftOutOrSizedByTheirExtent) {
  platform::SystemLayout layout;
  auto no_total = Volume('c', 0, 0, 10 * kMiB, 0);
  auto no_figures = Volume('d', 0, 0, 10 * kMiB, 0);
  no_figures.free_space.reset();
  auto unmounted = Volume(0, 0, 0, 10 * kMiB, 0);
  // The length is 3 * kMiB + 100 bytes. The trailing 100 bytes are less than one 512-byte sector,
  // so the expected totals drop them and come to 3 * kMiB.
  auto unassigned = Volume(0, 0, 20 * kMiB, 3 * kMiB + 100, 0);
  unassigned.free_space.reset();
  auto nothing_known = Volume(0, 0, 0, 0, 0);
  nothing_known.free_space.reset();
  layout.volumes = {no_total, no_figures, unmounted, unassigned, nothing_known};

  auto drives = BuildDriveList(layout);
  ASSERT_EQ(Labels(drives), (std::vector<std::string>{"Unmounted", "Unassigned"}));
  EXPECT_EQ(drives[0].TotalBytes, 10 * kMiB);
  EXPECT_EQ(drives[0].FreeBytes, 10 * kMiB);
  // Without figures the extent counts as free 512-byte sectors.
  EXPECT_EQ(drives[1].ClusterSize, 512u);
  EXPECT_EQ(drives[1].TotalBytes, 3 * kMiB);
  EXPECT_EQ(drives[1].FreeBytes, 3 * kMiB);
}

// Disks 0 and 1 are searched because disk 1 holds the c: volume. Disk 1 is covered wholly by that
// volume, and disk 2 lies above the highest disk with a volume, so the only area is on disk 0.
TEST(DriveList, DisksUpToTheHighestWithAVolumeAreSearchedForUnallocatedAreas) {
  platform::SystemLayout layout;
  layout.volumes.push_back(Volume('c', 1, 0, 100 * kMiB, 25600));
  layout.disks = {Disk(0, 100 * kMiB), Disk(1, 100 * kMiB), Disk(2, 100 * kMiB)};

  auto drives = BuildDriveList(layout);
  ASSERT_EQ(Labels(drives), (std::vector<std::string>{"C:\\", "Unallocated"}));
  const DriveInfo& area = drives[1];
  EXPECT_EQ(area.DiskNumber, 0);  // disk 2 is above the last disk with a volume
  EXPECT_EQ(area.RawDevicePath, "\\\\.\\PhysicalDrive0");
  // The area starts at 0x7E00 rather than at 0 and runs to the end of the disk; its extent and
  // both byte totals equal that length.
  EXPECT_EQ(area.StartOffset, 0x7E00);
  EXPECT_EQ(area.EndOffset, 100 * kMiB);
  EXPECT_EQ(area.ExtentStart, 0x7E00);
  EXPECT_EQ(area.ExtentLength, 100 * kMiB - 0x7E00);
  EXPECT_EQ(area.TotalBytes, area.ExtentLength);
  EXPECT_EQ(area.FreeBytes, area.ExtentLength);
  EXPECT_EQ(area.MediaKind, kMediaFixed);
  EXPECT_EQ(area.Letter, '?');
  EXPECT_EQ(area.ClusterSize, 0u);
  EXPECT_EQ(area.FsType, kFsOther);
  // An area's device name is its raw path.
  EXPECT_EQ(DriveDeviceName(area), "\\\\.\\PhysicalDrive0");
}

TEST(DriveList, PartitionEntriesCutTheDiskAndUncoveredOnesBecomeAreas) {
  platform::SystemLayout layout;
  std::vector<platform::PartitionEntry> entries = {
      {1, uint64_t(1 * kMiB), uint64_t(20 * kMiB), 0x83, false},
      {2, uint64_t(21 * kMiB), uint64_t(60 * kMiB), 0x05, true},   // extended container
      {5, uint64_t(22 * kMiB), uint64_t(19 * kMiB), 0x83, false},  // no volume covers it
      {3, uint64_t(90 * kMiB), uint64_t(5 * kMiB), 0x00, false},   // empty entry: no cut
  };
  layout.disks = {Disk(0, 100 * kMiB, entries)};
  layout.volumes.push_back(Volume('c', 0, 1 * kMiB, 20 * kMiB, 5120));

  auto drives = BuildDriveList(layout);
  // Only areas have a raw path, so this collects the areas in list order.
  std::vector<std::pair<int64_t, int64_t>> areas;
  for (const auto& drive : drives) {
    if (!drive.RawDevicePath.empty())
      areas.emplace_back(drive.StartOffset, drive.EndOffset);
  }
  EXPECT_EQ(areas, (std::vector<std::pair<int64_t, int64_t>>{
                       {22 * kMiB, 41 * kMiB},      // the logical partition, exactly
                       {41 * kMiB, 81 * kMiB},      // the rest of the extended container
                       {81 * kMiB, 100 * kMiB}}));  // after the container
}

// Disks are searched only up to the highest disk number that holds a volume, so with no volumes no
// disk is searched.
TEST(DriveList, NoVolumesMeansNoDiskIsSearched) {
  platform::SystemLayout layout;
  layout.disks = {Disk(0, 100 * kMiB)};
  EXPECT_TRUE(BuildDriveList(layout).empty());
}

// ---- Selection across rebuilds ----

DriveInfo Lettered(char letter, int32_t media_kind) {
  // A lettered drive with the label that BuildDriveList gives, e.g. 'c' gives "C:\\". Every other
  // field keeps its default.
  DriveInfo drive;
  drive.Letter = letter;
  drive.MediaKind = media_kind;
  drive.Label = std::string(1, static_cast<char>(std::toupper(letter))) + ":\\";
  return drive;
}

// One flag per drive, in list order.
std::vector<bool> Selection(const std::vector<DriveInfo>& drives) {
  std::vector<bool> selected;
  for (const auto& drive : drives)
    selected.push_back(drive.Selected);
  return selected;
}

// With no earlier selection, every removable drive is ticked. When there is none, the first drive
// lettered c is ticked, so a second c drive stays unticked.
TEST(DriveSelection, RemovableDrivesAreChosenElseTheSystemDrive) {
  std::vector<DriveInfo> drives = {Lettered('c', kMediaFixed), Lettered('e', kMediaRemovable)};
  RestoreSelection(drives, {});
  EXPECT_EQ(Selection(drives), (std::vector<bool>{false, true}));

  drives = {Lettered('d', kMediaFixed), Lettered('c', kMediaFixed), Lettered('c', kMediaFixed)};
  RestoreSelection(drives, {});
  EXPECT_EQ(Selection(drives), (std::vector<bool>{false, true, false}));
}

// A drive keeps its tick when a drive in the earlier selection matches it: lettered drives match
// by letter, areas by raw path together with start offset, and unlettered volumes by device path.
// moved_volume has another device path, so the unlettered drive stays unticked. The removable e:
// is not ticked once an earlier selection exists.
TEST(DriveSelection, PreviousSelectionIsKeptByLetterDeviceAndStart) {
  DriveInfo area;
  area.RawDevicePath = "\\\\.\\PhysicalDrive0";
  area.StartOffset = 41 * kMiB;
  DriveInfo other_area = area;
  other_area.StartOffset = 77 * kMiB;
  DriveInfo unlettered;
  unlettered.DevicePath = "/dev/sdb3";

  std::vector<DriveInfo> drives = {Lettered('c', kMediaFixed), Lettered('e', kMediaRemovable), area,
                                   other_area, unlettered};
  DriveInfo moved_volume = unlettered;
  moved_volume.DevicePath = "/dev/sdb4";
  RestoreSelection(drives, {drives[0], drives[2], moved_volume});
  EXPECT_EQ(Selection(drives), (std::vector<bool>{true, false, true, false, false}));
}

// ---- Removing a drive ----

TEST(DriveRemoval, EntriesOfTheRemovedDriveStopBeingFilesAndLaterOnesMoveUp) {
  // Five catalogue entries point at drives 0, 1, 2, 1 and 2. Removing 'D' matches the lowercase
  // letter d at index 1. Its entries become -1 and entries of later drives drop by one, giving 0,
  // -1, 1, -1, 1.
  Drives = {Lettered('c', kMediaFixed), Lettered('d', kMediaFixed), Lettered('e', kMediaFixed)};
  // The catalogue starts empty, and each Prepare/Commit pair adds one entry with the given drive
  // index.
  ResetCatalogue();
  for (int8_t drive : {0, 1, 2, 1, 2}) {
    Catalogue.Prepare().DriveIndex = drive;
    Catalogue.Commit();
  }
  RemoveDrive('D');
  ASSERT_EQ(Labels(Drives), (std::vector<std::string>{"C:\\", "E:\\"}));
  std::vector<int> indexes;
  for (int32_t i = 0; i < CatalogueCount; ++i)
    indexes.push_back(Catalogue[i].DriveIndex);
  EXPECT_EQ(indexes, (std::vector<int>{0, -1, 1, -1, 1}));

  RemoveDrive('x');  // no such drive: nothing changes
  EXPECT_EQ(Drives.size(), 2u);
  // Shared state is emptied so that later tests start clean.
  ResetCatalogue();
  Drives.clear();
}

// With two '?' drives, the later one (/dev/b) is removed and the earlier one stays.
TEST(DriveRemoval, TheLastDriveWithTheLetterGoes) {
  DriveInfo first;
  first.DevicePath = "/dev/a";
  DriveInfo second;
  second.DevicePath = "/dev/b";
  Drives = {first, Lettered('c', kMediaFixed), second};
  RemoveDrive('?');
  ASSERT_EQ(Drives.size(), 2u);
  EXPECT_EQ(Drives[0].DevicePath, "/dev/a");
  Drives.clear();
}

// ---- Names and texts ----

TEST(DriveNames, FileSystemCodesFollowTheName) {
  // Matching ignores case. FAT12, FAT16 and exFAT map to kFsFat, FAT32 has its own code, and every
  // other name, the empty one included, maps to kFsOther.
  const std::vector<std::pair<std::string, uint8_t>> cases = {
      {"FAT32", kFsFat32}, {"fat32", kFsFat32}, {"FAT16", kFsFat},
      {"FAT12", kFsFat},   {"exFAT", kFsFat},   {"NTFS", kFsNtfs},
      {"ntfs", kFsNtfs},   {"ext4", kFsOther},  {"", kFsOther}};
  for (const auto& [name, code] : cases)
    EXPECT_EQ(FileSystemCode(name), code) << name;
}

TEST(DriveNames, DeviceNameIsTheRawPathElseThePathOfAnUnletteredVolumeElseTheLetter) {
  DriveInfo drive = Lettered('d', kMediaFixed);
  drive.DevicePath = "/dev/sdb1";
  EXPECT_EQ(DriveDeviceName(drive), "\\\\.\\d:");
  drive.Letter = '?';
  EXPECT_EQ(DriveDeviceName(drive), "/dev/sdb1");
  drive.RawDevicePath = "\\\\.\\PhysicalDrive1";
  EXPECT_EQ(DriveDeviceName(drive), "\\\\.\\PhysicalDrive1");
}

TEST(DriveTexts, SizesShowGigabytesFromOneThousandMegabytes) {
  DriveInfo drive = Lettered('c', kMediaFixed);
  drive.SizeMB = 1500;
  EXPECT_EQ(DriveSizeText(drive), " (1.46 GB)");
  // The size text starts with a blank, so a node that names no device has two blanks after its
  // label.
  EXPECT_EQ(DriveNodeText(drive), "C:\\  (1.46 GB)");
  drive.SizeMB = 999;
  EXPECT_EQ(DriveSizeText(drive), " (999.00 MB)");
  drive.SizeMB = 1000;
  EXPECT_EQ(DriveSizeText(drive), " (0.98 GB)");
}

// A lettered node names its VolumePath. A /dev path is shown in full, while an image path is cut
// to its file name with its #p suffix. A selected drive takes the ticked state image.
TEST(DriveTexts, LetteredNodesNameTheirLinuxDevice) {
  DriveInfo drive = Lettered('d', kMediaRemovable);
  drive.SizeMB = 14.61 * 1024;
  drive.VolumePath = "/dev/sdb1";
  EXPECT_EQ(DriveNodeText(drive), "D:\\ /dev/sdb1 (14.61 GB)");
  drive.VolumePath = "/tmp/images/card.img#p1";
  EXPECT_EQ(DriveNodeText(drive), "D:\\ card.img#p1 (14.61 GB)");
  drive.Selected = true;
  EXPECT_EQ(DriveStateImage(drive), kStateTicked);

  DriveInfo area;
  area.Label = "Unallocated";
  area.SizeMB = 20;
  area.VolumePath = "/dev/sdb";
  // This unlettered area has a VolumePath but no DiskPath and names no device.
  EXPECT_EQ(DriveNodeText(area), "Unallocated  (20.00 MB)");
  EXPECT_EQ(DriveStateImage(area), kStateUnticked);
}

// An unlettered area names its DiskPath: a /dev path in full, an image path by its file name. The
// Unassigned volume is named by the file name of its VolumePath rather than by its DiskPath.
TEST(DriveTexts, NodesWithoutLetterNameTheirDisk) {
  DriveInfo area;
  area.Label = "Unallocated";
  area.SizeMB = 20;
  area.RawDevicePath = "\\\\.\\PhysicalDrive1";
  area.DiskPath = "/dev/sdb";
  EXPECT_EQ(DriveNodeText(area), "Unallocated /dev/sdb (20.00 MB)");
  area.DiskPath = "/home/me/images/card.img";
  EXPECT_EQ(DriveNodeText(area), "Unallocated card.img (20.00 MB)");

  DriveInfo volume;
  volume.Label = "Unassigned";
  volume.SizeMB = 20;
  volume.VolumePath = "/home/me/images/card.img#p2";
  volume.DiskPath = "/home/me/images/card.img";
  EXPECT_EQ(DriveNodeText(volume), "Unassigned card.img#p2 (20.00 MB)");
}

// The count is the size of the global Drives list.
TEST(DriveTexts, FastSearchCountsTheDrives) {
  Drives = {Lettered('c', kMediaFixed), Lettered('d', kMediaFixed), Lettered('e', kMediaFixed)};
  EXPECT_EQ(FastSearchText(), "Fast Search (3)");
  Drives.clear();
}

}  // namespace
}  // namespace kestory
