// Opening devices by the program's names: image partition windows, drive letters and disk numbers
// after an enumeration, and images with 4096-byte sectors.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/device.h"
#include "platform/volumes.h"
#include "test_images.h"

namespace kestory::platform {
namespace {

using testing::AttachedImageTest;

// Returns only the bytes ReadAt reports as read, so a short read shrinks the string. A negative
// result is treated as an empty read, so tests check an error and a read past the end the same
// way.
std::string ReadText(ByteSource& source, uint64_t offset, size_t count) {
  std::string bytes(count, '\0');
  int64_t got = source.ReadAt(bytes.data(), count, offset);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

class DeviceNamespaceTest : public AttachedImageTest {};

// The "#p1" suffix opens a window onto one partition of the attached image. Size is the
// partition's length, and offset 0 is the partition's first byte, not the image's.
TEST_F(DeviceNamespaceTest, PartitionWindowReadsStopAtTheWindowEnd) {
  std::string image = temp_.File("disk.img");
  testing::MakeMbrImage(image);
  ASSERT_TRUE(AttachImage(image));

  auto first = OpenDevice(image + "#p1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Size(), testing::kP1Length);
  EXPECT_EQ(ReadText(*first, 0, 8), "P1-START");
  // A read across the end returns only the window's bytes; at or past the end, nothing.
  EXPECT_EQ(ReadText(*first, testing::kP1Length - 8, 4096), "P1-END!!");
  EXPECT_EQ(ReadText(*first, testing::kP1Length, 512), "");
  // An offset this close to the top of uint64 makes offset plus count wrap around, and the window
  // must still return nothing rather than read from the image's start.
  EXPECT_EQ(ReadText(*first, ~uint64_t{0} - 10, 512), "");

  // Partition 5 is a logical partition, so its window has to be found through the extended
  // container rather than the primary table.
  auto logical = OpenDevice(image + "#p5");
  ASSERT_NE(logical, nullptr);
  EXPECT_EQ(logical->Size(), testing::kP5Length);
  EXPECT_EQ(ReadText(*logical, 0, 8), "P5-START");
}

// Each of these suffixes names either the extended container or a slot with no partition. Opening
// fails with null, and the OS error is set to ENOENT for every one.
TEST_F(DeviceNamespaceTest, ContainerAndMissingPartitionsDoNotOpen) {
  std::string image = temp_.File("disk.img");
  testing::MakeMbrImage(image);
  ASSERT_TRUE(AttachImage(image));
  for (const char* suffix : {"#p3", "#p4", "#p9"}) {
    EXPECT_EQ(OpenDevice(image + suffix), nullptr) << suffix;
    EXPECT_EQ(LastOsError().code, ENOENT) << suffix;
  }
}

// Drive letters and PhysicalDriveN names resolve only from the tables filled by EnumerateSystem.
// Images are attached bare first, so the bare image is C: and PhysicalDrive0, and the partitioned
// image's first partition is D: inside PhysicalDrive1.
TEST_F(DeviceNamespaceTest, LettersAndDiskNumbersOpenWhatTheEnumerationFound) {
  std::string bare = temp_.File("fat.img");
  ASSERT_TRUE(testing::MakeFatImage(bare, 12, 1440));
  // The marker in the last 8 bytes of the 1440 KiB image proves C: spans the whole file and not
  // just its file system.
  testing::WriteBytesAt(bare, 1440 * 1024 - 8, "LASTBYTE");
  std::string partitioned = temp_.File("disk.img");
  testing::MakeMbrImage(partitioned);
  ASSERT_TRUE(
      testing::MakeFatImage(temp_.File("p1.fs"), 16, testing::kP1Length / 1024, {"-s", "1"}));
  testing::CopyFileInto(partitioned, testing::kP1Start, temp_.File("p1.fs"));
  ASSERT_TRUE(AttachImage(bare));
  ASSERT_TRUE(AttachImage(partitioned));

  EXPECT_EQ(OpenDevice("\\\\.\\C:"), nullptr);  // no letters before an enumeration
  SystemLayout layout = EnumerateSystem();
  ASSERT_EQ(layout.disks.size(), 2u);

  auto c = OpenDevice("\\\\.\\C:");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Size(), 1440u * 1024);
  EXPECT_EQ(ReadText(*c, c->Size() - 8, 8), "LASTBYTE");
  // The lowercase "d:" shows letter names are matched without regard to case.
  auto d = OpenDevice("\\\\.\\d:");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Size(), testing::kP1Length);
  // Offset 0x36 is where a FAT12/16 boot sector holds its file-system type string, so this read
  // lands inside the partition, not the image.
  EXPECT_EQ(ReadText(*d, 0x36, 5), "FAT16");
  EXPECT_EQ(OpenDevice("\\\\.\\E:"), nullptr);
  EXPECT_EQ(ProbeFileSystem("\\\\.\\D:").fs_name, "FAT16");
  EXPECT_EQ(ProbeFileSystem("\\\\.\\PhysicalDrive0").fs_name, "FAT12");

  auto disk1 = OpenDevice("\\\\.\\PhysicalDrive1");
  ASSERT_NE(disk1, nullptr);
  EXPECT_EQ(disk1->Size(), testing::kMbrImageSize);
  // A disk name opens the whole image, so partition 5's marker is read at its absolute offset
  // kP5Start.
  EXPECT_EQ(ReadText(*disk1, testing::kP5Start, 8), "P5-START");
  EXPECT_EQ(OpenDevice("\\\\.\\PhysicalDrive2"), nullptr);
  // Trailing characters after the disk number make the name unknown rather than a match for disk
  // 1.
  EXPECT_EQ(OpenDevice("\\\\.\\PhysicalDrive1x"), nullptr);
}

// The sector size given to AttachImage and ReadPartitionTable scales every sector number in the
// table.
TEST_F(DeviceNamespaceTest, ImagesWith4096ByteSectorsKeepTheirSectorSize) {
  // MBR in 4096-byte sectors: partition 1 at sector 256 (1 MiB), 1024 sectors (4 MiB) long,
  // holding a FAT file system made with 4096-byte sectors.
  std::string image = temp_.File("4k.img");
  testing::MakeBlankFile(image, 8ull << 20);
  testing::WriteBytesAt(image, 0, testing::MbrSector({{0x06, 256, 1024}}));
  ASSERT_TRUE(testing::MakeFatImage(temp_.File("p1.fs"), 12, 4096, {"-S", "4096"}));
  testing::CopyFileInto(image, 1 << 20, temp_.File("p1.fs"));
  ASSERT_TRUE(AttachImage(image, 4096));

  // With 4096-byte sectors, start 256 becomes 256 × 4096 = 1,048,576 bytes (1 MiB) and length 1024
  // becomes 4 MiB. Read as 512-byte sectors, the same entry would give 128 KiB and 512 KiB.
  std::vector<PartitionEntry> table = ReadPartitionTable(image, 4096);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].start_bytes, 1u << 20);
  EXPECT_EQ(table[0].length_bytes, 4u << 20);

  auto whole = OpenDevice(image);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->SectorSize(), 4096u);
  auto window = OpenDevice(image + "#p1");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->SectorSize(), 4096u);
  EXPECT_EQ(window->Size(), 4u << 20);

  // Enumeration carries the 4096-byte size into the disk entry and the volume's free-space report,
  // not just into the opened devices.
  SystemLayout layout = EnumerateSystem();
  ASSERT_EQ(layout.disks.size(), 1u);
  EXPECT_EQ(layout.disks[0].sector_size, 4096u);
  ASSERT_EQ(layout.volumes.size(), 1u);
  const VolumeDescription& volume = layout.volumes[0];
  EXPECT_EQ(volume.device_path, image + "#p1");
  EXPECT_EQ(volume.fs_name, "FAT12");
  ASSERT_TRUE(volume.free_space.has_value());
  EXPECT_EQ(volume.free_space->bytes_per_sector, 4096u);
}

}  // namespace
}  // namespace kestory::platform
