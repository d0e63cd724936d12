// The system layout: disks and volumes of attached images, drive letters and their stability,
// the sysfs reading of block devices, and one look at this machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/block_devices.h"
#include "platform/device_table.h"
#include "platform/letters.h"
#include "platform/volumes.h"
#include "test_images.h"

namespace kestory::platform {
namespace {

using testing::AttachedImageTest;

// Linear search by device_path that returns null when no volume matches. The pointer stays valid
// only while the layout is unchanged.
const VolumeDescription* FindVolume(const SystemLayout& layout, const std::string& path) {
  for (const auto& volume : layout.volumes) {
    if (volume.device_path == path)
      return &volume;
  }
  return nullptr;
}

class EnumerateImagesTest : public AttachedImageTest {
 protected:
  // Makes a 1440 KiB FAT12 image labelled FLOPPY. It uses EXPECT because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  std::string MakeBareFat(const std::string& name) {
    std::string path = temp_.File(name);
    EXPECT_TRUE(testing::MakeFatImage(path, 12, 1440, {"-n", "FLOPPY"}));
    return path;
  }
};

// Three images become disks 0 to 2 in attach order, all marked as images. Only the partitioned one
// lists partitions, and it reports four entries.
TEST_F(EnumerateImagesTest, ImagesBecomeDisksWithTheirVolumes) {
  std::string partitioned = temp_.File("disk.img");
  testing::MakeMbrImage(partitioned);
  ASSERT_TRUE(testing::MakeFatImage(temp_.File("p1.fs"), 16, testing::kP1Length / 1024,
                                    {"-s", "1", "-n", "PART ONE"}));
  testing::CopyFileInto(partitioned, testing::kP1Start, temp_.File("p1.fs"));
  std::string bare = MakeBareFat("floppy.img");
  std::string blank = temp_.File("blank.img");
  // 4 << 20 gives 4 MiB of zeros, with neither a partition table nor a file system.
  testing::MakeBlankFile(blank, 4 << 20);
  ASSERT_TRUE(AttachImage(partitioned));
  ASSERT_TRUE(AttachImage(bare));
  ASSERT_TRUE(AttachImage(blank));

  SystemLayout layout = EnumerateSystem();
  ASSERT_EQ(layout.disks.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.disks[i].number, i);
    EXPECT_TRUE(layout.disks[i].is_image);
  }
  EXPECT_EQ(layout.disks[0].device_path, partitioned);
  EXPECT_EQ(layout.disks[0].size_bytes, testing::kMbrImageSize);
  EXPECT_EQ(layout.disks[0].partitions.size(), 4u);
  EXPECT_TRUE(layout.disks[2].partitions.empty());
  // DiskPathOfNumber maps a disk number from this enumeration back to the image path.
  EXPECT_EQ(DiskPathOfNumber(2), blank);

  // Partitions 1, 2 and 5 (not the extended container), then the bare file system, then the
  // blank image as one volume of unknown file system (a dump whose file system is gone is still
  // something to sweep). Lettered volumes come first.
  ASSERT_EQ(layout.volumes.size(), 5u);
  // Volumes are ordered by letter (c, then d), and the unlettered ones follow in disk and
  // partition order.
  EXPECT_EQ(layout.volumes[0].device_path, partitioned + "#p1");
  EXPECT_EQ(layout.volumes[1].device_path, bare);
  EXPECT_EQ(layout.volumes[2].device_path, partitioned + "#p2");
  EXPECT_EQ(layout.volumes[3].device_path, partitioned + "#p5");
  const VolumeDescription& dump = layout.volumes[4];
  EXPECT_EQ(dump.device_path, blank);
  EXPECT_EQ(dump.letter, 0);
  EXPECT_TRUE(dump.fs_name.empty());
  EXPECT_EQ(dump.disk_number, 2);
  EXPECT_EQ(dump.extent_length, uint64_t{4} << 20);

  const VolumeDescription& first = layout.volumes[0];
  EXPECT_EQ(first.letter, 'c');
  EXPECT_EQ(first.disk_number, 0);
  EXPECT_EQ(first.extent_start, testing::kP1Start);
  EXPECT_EQ(first.extent_length, testing::kP1Length);
  EXPECT_EQ(first.fs_name, "FAT16");
  EXPECT_EQ(first.fs_label, "PART ONE");
  // Volumes of attached images report the removable drive type.
  EXPECT_EQ(first.drive_type, kDriveTypeRemovable);
  ASSERT_TRUE(first.free_space.has_value());
  EXPECT_GT(first.free_space->total_clusters, 0u);

  const VolumeDescription& floppy = layout.volumes[1];
  EXPECT_EQ(floppy.letter, 'd');
  EXPECT_EQ(floppy.disk_number, 1);
  EXPECT_EQ(floppy.extent_start, 0u);
  EXPECT_EQ(floppy.extent_length, 1440u * 1024);
  EXPECT_EQ(floppy.fs_name, "FAT12");
  EXPECT_EQ(floppy.fs_label, "FLOPPY");

  // Partitions without a file system have no letter; the whole partition counts as free.
  const VolumeDescription& empty = layout.volumes[3];
  EXPECT_EQ(empty.letter, 0);
  EXPECT_TRUE(empty.fs_name.empty());
  EXPECT_EQ(empty.extent_start, testing::kP5Start);
  ASSERT_TRUE(empty.free_space.has_value());
  // With no file system, free space is counted in 512-byte units, so total_clusters is kP5Length /
  // 512 and every unit is free.
  EXPECT_EQ(empty.free_space->total_clusters, testing::kP5Length / 512);
  EXPECT_EQ(empty.free_space->free_clusters, empty.free_space->total_clusters);

  // Letter lookup ignores case. A letter nobody holds gives an empty path, and an image volume has
  // no mount point.
  EXPECT_EQ(VolumePathOfLetter('C'), partitioned + "#p1");
  EXPECT_EQ(VolumePathOfLetter('d'), bare);
  EXPECT_EQ(VolumePathOfLetter('e'), "");
  EXPECT_EQ(MountPointOfLetter('c'), "");
}

// Letters are remembered between enumerations, but only for volumes present in the one just
// before.
TEST_F(EnumerateImagesTest, AVolumeKeepsItsLetterWhilePresent) {
  std::string a = MakeBareFat("a.img");
  std::string b = MakeBareFat("b.img");
  std::string n = MakeBareFat("n.img");
  ASSERT_TRUE(AttachImage(a));
  ASSERT_TRUE(AttachImage(b));
  EnumerateSystem();
  EXPECT_EQ(VolumePathOfLetter('c'), a);
  EXPECT_EQ(VolumePathOfLetter('d'), b);

  // b stays present while a goes, and a new image comes before b: b keeps D, the newcomer
  // takes the lowest free letter.
  DetachAllImages();
  ASSERT_TRUE(AttachImage(n));
  ASSERT_TRUE(AttachImage(b));
  SystemLayout layout = EnumerateSystem();
  ASSERT_NE(FindVolume(layout, b), nullptr);
  EXPECT_EQ(FindVolume(layout, b)->letter, 'd');
  EXPECT_EQ(FindVolume(layout, n)->letter, 'c');

  // a comes back after having been absent: it gets the next free letter, not its old one.
  ASSERT_TRUE(AttachImage(a));
  layout = EnumerateSystem();
  EXPECT_EQ(FindVolume(layout, n)->letter, 'c');
  EXPECT_EQ(FindVolume(layout, b)->letter, 'd');
  EXPECT_EQ(FindVolume(layout, a)->letter, 'e');
  // The volume list follows letter order: n (c), b (d), then a (e) at index 2, whatever the attach
  // order was.
  EXPECT_EQ(layout.volumes[0].device_path, n);  // letter order
  EXPECT_EQ(layout.volumes[2].device_path, a);
}

// The vanished image still counts as a disk, but it yields no volume, and so no letter.
TEST_F(EnumerateImagesTest, AMissingImageFileIsLeftOut) {
  std::string a = MakeBareFat("a.img");
  ASSERT_TRUE(AttachImage(a));
  std::filesystem::remove(a);
  SystemLayout layout = EnumerateSystem();
  ASSERT_EQ(layout.disks.size(), 1u);
  EXPECT_TRUE(layout.volumes.empty());
  EXPECT_EQ(VolumePathOfLetter('c'), "");
}

// Each expected string has one character per candidate, in candidate order. The second field of a
// candidate marks the floppy class, which draws from A and B. Once those are gone, a third floppy
// takes the next letter from C onward in turn, giving "acbd". A kept letter is honoured only if it
// is in the candidate's class and was held by that same path.
TEST(AssignLetters, FollowsClassesAndKeepsPreviousLetters) {
  struct Case {
    const char* what;
    std::vector<LetterCandidate> candidates;
    std::map<std::string, char> previous;
    std::string expected;  // one letter per candidate, '-' for none
  };
  const Case cases[] = {
      {"disks from C in order", {{"sda1", false}, {"sdb1", false}}, {}, "cd"},
      {"floppies take A and B, then C..Z",
       {{"fd0", true}, {"sda1", false}, {"fd1", true}, {"fd2", true}},
       {},
       "acbd"},
      {"a kept letter is served before new volumes",
       {{"new", false}, {"old", false}},
       {{"old", 'c'}},
       "dc"},
      {"a disk does not keep a floppy letter", {{"sda1", false}}, {{"sda1", 'a'}}, "c"},
      {"letters of absent volumes are free again", {{"new", false}}, {{"gone", 'c'}}, "c"},
  };
  for (const Case& c : cases) {
    std::vector<char> letters = AssignLetters(c.candidates, c.previous);
    std::string text;
    for (char letter : letters)
      text += letter == 0 ? '-' : letter;
    EXPECT_EQ(text, c.expected) << c.what;
  }
  // With 30 ordinary candidates, C to Z covers 24 of them, so index 23 gets 'z' and index 24
  // onward gets 0 (no letter).
  std::vector<LetterCandidate> many(30, LetterCandidate{});
  for (size_t i = 0; i < many.size(); ++i)
    many[i].device_path = "v" + std::to_string(i);
  std::vector<char> letters = AssignLetters(many, {});
  EXPECT_EQ(letters[23], 'z');
  EXPECT_EQ(letters[24], 0);
}

// A small /sys/block tree written by the test.
class FakeSysfs {
 public:
  // Creating block/ up front lets an empty tree read as zero disks.
  explicit FakeSysfs(const std::string& root) : root_(root) {
    std::filesystem::create_directories(root_ + "/block");
  }
  std::string BlockFolder() const { return root_ + "/block"; }

  // Adds a disk; when under_usb the block folder is a link into a USB device path, as sysfs has it.
  std::string AddDisk(const std::string& name, uint64_t size_units, const std::string& dev,
                      bool removable = false, bool under_usb = false) {
    // As in sysfs, the real folder sits under a devices path and block/<name> is a symlink to it.
    // With under_usb, the resolved path passes through a USB host, which makes sdc removable even
    // though its removable file says 0.
    std::string folder = root_ + "/devices/pci0000:00/" +
                         (under_usb ? "usb1/1-1/1-1:1.0/host0/block/" : "ata1/block/") + name;
    std::filesystem::create_directories(folder + "/queue");
    Write(folder + "/size", std::to_string(size_units));
    Write(folder + "/dev", dev);
    Write(folder + "/removable", removable ? "1" : "0");
    // Sizes in these trees are in 512-byte units, so a disk written with size 1000000 is
    // 512,000,000 bytes.
    Write(folder + "/queue/logical_block_size", "512");
    Write(folder + "/uevent", "MAJOR=8\nDEVNAME=" + name + "\nDEVTYPE=disk\n");
    std::filesystem::create_directory_symlink(folder, BlockFolder() + "/" + name);
    return folder;
  }
  void AddPartition(const std::string& disk_folder, const std::string& name, int number,
                    uint64_t start, uint64_t size, const std::string& dev) {
    // Partitions are subfolders of the disk's real folder, with start and size in 512-byte units
    // and the number taken from the partition file.
    std::string folder = disk_folder + "/" + name;
    std::filesystem::create_directories(folder);
    Write(folder + "/partition", std::to_string(number));
    Write(folder + "/start", std::to_string(start));
    Write(folder + "/size", std::to_string(size));
    Write(folder + "/dev", dev);
    Write(folder + "/uevent", "DEVNAME=" + name + "\nDEVTYPE=partition\n");
  }
  static void Write(const std::string& path, const std::string& text) {
    // Every value ends with a newline, as sysfs attribute files do, so the reader must trim it.
    testing::WriteFileBytes(path, text + "\n");
  }

 private:
  std::string root_;
};

TEST(BlockDisks, ReadsDisksPartitionsAndDriveTypesFromSysfs) {
  testing::TempDir temp;
  FakeSysfs sysfs(temp.path());
  std::string sda = sysfs.AddDisk("sda", 1000000, "8:0");
  sysfs.AddPartition(sda, "sda1", 1, 2048, 400000, "8:1");
  // The 2-unit stub of the extended partition must be dropped, which leaves only sda1 and sda5 on
  // the disk.
  sysfs.AddPartition(sda, "sda2", 2, 402048, 2, "8:2");  // the extended partition's stub
  sysfs.AddPartition(sda, "sda5", 5, 404096, 100000, "8:5");
  sysfs.AddDisk("sdb", 2000, "8:16", /*removable=*/true);
  sysfs.AddDisk("sdc", 3000, "8:32", false, /*under_usb=*/true);
  sysfs.AddDisk("fd0", 2880, "2:0", true);
  sysfs.AddDisk("loop2", 100, "7:2");
  std::string loop10 = sysfs.AddDisk("loop10", 100, "7:10");
  std::filesystem::create_directories(loop10 + "/loop");
  FakeSysfs::Write(loop10 + "/loop/backing_file", "/images/x.img");
  sysfs.AddDisk("loop0", 0, "7:0");
  sysfs.AddDisk("ram0", 8192, "1:0");
  sysfs.AddDisk("zram0", 8192, "252:0");
  sysfs.AddDisk("sr0", 8192, "11:0", true);

  std::vector<BlockDisk> disks = ReadBlockDisks(sysfs.BlockFolder());
  std::vector<std::string> names;
  for (const auto& disk : disks)
    names.push_back(disk.name);
  // Only loop10, the loop device with a loop/backing_file, is kept among the loop devices, and
  // ram, zram and sr0 are left out. The rest come back sorted with DeviceNameLess.
  EXPECT_EQ(names, (std::vector<std::string>{"fd0", "loop10", "sda", "sdb", "sdc"}));
  ASSERT_EQ(disks.size(), 5u);
  EXPECT_EQ(disks[0].drive_type, kDriveTypeFloppy);
  EXPECT_EQ(disks[1].drive_type, kDriveTypeFixed);
  // sdb is removable by its flag, and sdc because it resolves under a USB path.
  EXPECT_EQ(disks[3].drive_type, kDriveTypeRemovable);
  EXPECT_EQ(disks[4].drive_type, kDriveTypeRemovable);

  const BlockDisk& disk = disks[2];
  EXPECT_EQ(disk.device_path, "/dev/sda");
  EXPECT_EQ(disk.device_number, "8:0");
  EXPECT_EQ(disk.size_bytes, 1000000u * 512);
  EXPECT_EQ(disk.drive_type, kDriveTypeFixed);
  ASSERT_EQ(disk.partitions.size(), 2u);
  EXPECT_EQ(disk.partitions[0].device_path, "/dev/sda1");
  EXPECT_EQ(disk.partitions[0].device_number, "8:1");
  EXPECT_EQ(disk.partitions[0].start_bytes, 2048u * 512);
  EXPECT_EQ(disk.partitions[0].length_bytes, 400000u * 512);
  EXPECT_EQ(disk.partitions[1].number, 5);
  // A folder that does not exist yields an empty list rather than an error.
  EXPECT_TRUE(ReadBlockDisks(temp.File("nothing-here")).empty());
}

// Runs of digits compare by value, so loop2 sorts before loop10 and nvme2n1 before nvme10n1.
// Letters compare as text, so sda comes before sdaa, which comes before sdb.
TEST(BlockDisks, NamesSortWithNumbersByValue) {
  std::vector<std::string> names = {"sdb", "nvme10n1", "loop10", "sda", "nvme2n1", "loop2", "sdaa"};
  std::sort(names.begin(), names.end(), DeviceNameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"loop2", "loop10", "nvme2n1", "nvme10n1", "sda",
                                             "sdaa", "sdb"}));
}

// Runs against the real machine, so it checks only the invariants that hold for any layout:
// numbers are dense from 0, and every disk and letter lookup round-trips.
TEST(MachineEnumeration, ListsThisMachineWithoutFailing) {
  DetachAllImages();
  SetIncludeMachineDevices(true);
  SystemLayout layout = EnumerateSystem();
  for (size_t i = 0; i < layout.disks.size(); ++i) {
    EXPECT_EQ(layout.disks[i].number, static_cast<int>(i));
    EXPECT_EQ(DiskPathOfNumber(layout.disks[i].number), layout.disks[i].device_path);
  }
  for (const auto& volume : layout.volumes) {
    if (volume.letter != 0) {
      EXPECT_EQ(VolumePathOfLetter(volume.letter), volume.device_path);
    }
    EXPECT_LT(volume.disk_number, static_cast<int>(layout.disks.size()));
  }
  // Clears the letter and disk tables so later tests do not resolve names to this machine's
  // devices.
  SetLetterTable({});
  SetDiskTable({});
}

}  // namespace
}  // namespace kestory::platform
