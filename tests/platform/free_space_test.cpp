// Free space of unmounted FAT and NTFS volumes read from their own structures, checked against
// dosfstools and ntfsprogs, and the behaviour on damaged structures.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device.h"
#include "platform/free_space.h"
#include "platform/volumes.h"
#include "test_images.h"

namespace kestory::platform {
namespace {

// The unsigned number that follows `label` in a tool's output.
bool NumberAfter(const std::string& text, const std::string& label, uint64_t* value) {
  // Only the first occurrence of the label counts, so a label that appears twice in the output is
  // read at its earliest place.
  size_t at = text.find(label);
  if (at == std::string::npos)
    return false;
  // Blanks and tabs after the label are skipped, and a digit must follow; for "Free Clusters:
  // 42\n" and the label "Free Clusters:" this gives 42, while "Free Clusters: n/a" returns false
  // and leaves the value untouched.
  at = text.find_first_not_of(" \t", at + label.size());
  if (at == std::string::npos || text[at] < '0' || text[at] > '9')
    return false;
  *value = std::stoull(text.substr(at));
  return true;
}

// "NAME: F files, U/T clusters" from fsck.fat -n -v.
bool FsckFatClusters(const std::string& image, uint64_t* used, uint64_t* total) {
  std::string output;
  // Only the output is parsed; the exit status of fsck.fat is not checked, so a failed run
  // surfaces as a false return when the summary line is missing.
  testing::RunProgram({"fsck.fat", "-n", "-v", image}, &output);
  // Each search runs backwards from the previous hit, so all three marks come from the last
  // summary line: in "fat.img: 2 files, 300/2847 clusters" they find " clusters", the '/' before
  // it and the ", " before that.
  size_t clusters = output.rfind(" clusters");
  size_t slash = output.rfind('/', clusters);
  size_t comma = output.rfind(", ", slash);
  if (clusters == std::string::npos || slash == std::string::npos || comma == std::string::npos) {
    return false;
  }
  // For that example the slice is ", 300/2847", from which the two NumberAfter calls read 300 as
  // used and 2847 as total.
  std::string figures = output.substr(comma, clusters - comma);  // ", U/T"
  return NumberAfter(figures, ",", used) && NumberAfter(figures, "/", total);
}

std::string MakeDataFile(const testing::TempDir& temp, size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i * 7 + (i >> 9));
  testing::WriteFileBytes(temp.File("data.bin"), data);
  return temp.File("data.bin");
}

// Only the device path and the probed file system name are filled in; the mount points stay empty.
VolumeDescription UnmountedVolume(const std::string& path) {
  VolumeDescription volume;
  volume.device_path = path;
  volume.fs_name = ProbeFileSystem(path).fs_name;
  return volume;
}

struct FatCase {
  int bits;
  uint64_t size_kib;
  const char* name;
};

class FatFreeSpaceTest : public ::testing::TestWithParam<FatCase> {};

TEST_P(FatFreeSpaceTest, MatchesFsckFat) {
  const FatCase& c = GetParam();
  testing::TempDir temp;
  std::string image = temp.File("fat.img");
  ASSERT_TRUE(testing::MakeFatImage(image, c.bits, c.size_kib));
  std::string data = MakeDataFile(temp, 300000);
  // The same data goes in twice, once at the root and once inside a subfolder, so the allocation
  // table holds several cluster chains.
  ASSERT_EQ(testing::RunProgram({"mcopy", "-i", image, data, "::a.bin"}), 0);
  ASSERT_EQ(testing::RunProgram({"mmd", "-i", image, "::folder"}), 0);
  ASSERT_EQ(testing::RunProgram({"mcopy", "-i", image, data, "::folder/b.bin"}), 0);
  uint64_t used = 0;
  uint64_t total = 0;
  ASSERT_TRUE(FsckFatClusters(image, &used, &total));

  VolumeDescription volume = UnmountedVolume(image);
  EXPECT_EQ(volume.fs_name, c.name);
  std::optional<FreeSpaceFigures> figures = VolumeFreeSpace(volume);
  ASSERT_TRUE(figures.has_value());
  EXPECT_EQ(figures->bytes_per_sector, 512u);
  EXPECT_EQ(figures->total_clusters, total);
  // The free count is compared with what fsck.fat reports as unused, total minus used.
  EXPECT_EQ(figures->free_clusters, total - used);
  // Used must exceed 2, so the copied files really took clusters and a reader that called the
  // whole volume free would fail the line above.
  EXPECT_GT(used, 2u);
}

// The test names take the case's name, so each run is reported as FAT12, FAT16 or FAT32.
INSTANTIATE_TEST_SUITE_P(Widths, FatFreeSpaceTest,
                         ::testing::Values(FatCase{12, 1440, "FAT12"}, FatCase{16, 16384, "FAT16"},
                                           FatCase{32, 65536, "FAT32"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatFreeSpace, Fat32CountsTheTableWhenFsInfoIsUnusable) {
  testing::TempDir temp;
  std::string image = temp.File("fat32.img");
  ASSERT_TRUE(testing::MakeFatImage(image, 32, 65536));
  ASSERT_EQ(testing::RunProgram({"mcopy", "-i", image, MakeDataFile(temp, 200000), "::a.bin"}), 0);
  uint64_t used = 0;
  uint64_t total = 0;
  ASSERT_TRUE(FsckFatClusters(image, &used, &total));

  // FSInfo (sector 1) free count: unknown, above the cluster count, wrong signature.
  struct Damage {
    size_t offset;
    uint32_t value;
  };
  // The damage builds up across iterations, because each one reads the sector back from the image
  // as the previous one left it; by the third, the count holds 0x7FFFFFFF and the signature is
  // changed as well.
  for (Damage damage : {Damage{488, 0xFFFFFFFF}, Damage{488, 0x7FFFFFFF}, Damage{0, 0x12345678}}) {
    std::string sector = testing::ReadBytesAt(image, 512, 512);
    testing::PutLe32(sector, damage.offset, damage.value);
    testing::WriteBytesAt(image, 512, sector);
    // The device is opened again after every write, so the reader sees the current bytes of sector
    // 1.
    auto source = OpenDevice(image);
    ASSERT_NE(source, nullptr);
    std::optional<FreeSpaceFigures> figures = ReadFatFreeSpace(*source);
    ASSERT_TRUE(figures.has_value());
    EXPECT_EQ(figures->free_clusters, total - used) << damage.offset << " " << damage.value;
  }
  // A believable but wrong FSInfo count is taken as it stands, as the system does.
  std::string sector = testing::ReadBytesAt(image, 512, 512);
  // The loop left a wrong value at offset 0; this puts back the value the reader accepts, so that
  // only the count at 488 is under test.
  testing::PutLe32(sector, 0, 0x41615252);
  testing::PutLe32(sector, 488, 1234);
  testing::WriteBytesAt(image, 512, sector);
  auto source = OpenDevice(image);
  EXPECT_EQ(ReadFatFreeSpace(*source)->free_clusters, 1234u);
}

TEST(FatFreeSpace, RejectsBadBootSectorsAndSurvivesShortVolumes) {
  testing::TempDir temp;
  std::string image = temp.File("fat16.img");
  ASSERT_TRUE(testing::MakeFatImage(image, 16, 16384));
  // The boot sector decides these cases; the first 64 KiB of the volume are enough.
  std::string bytes = testing::ReadBytesAt(image, 0, 64 << 10);

  struct Damage {
    const char* what;
    size_t offset;
    int width;
    uint32_t value;
  };
  const Damage bad[] = {
      {"bytes per sector 0", 0x0B, 2, 0},
      {"bytes per sector 768", 0x0B, 2, 768},
      {"3 sectors per cluster", 0x0D, 1, 3},
      {"no reserved sectors", 0x0E, 2, 0},
      {"no FAT copies", 0x10, 1, 0},
      {"no FAT sectors", 0x16, 2, 0},
      {"total below the data area", 0x13, 2, 10},
  };
  for (const Damage& damage : bad) {
    std::string copy = bytes;
    // Single-byte fields are written directly; two-byte fields go through PutLe16 in little-endian
    // order.
    if (damage.width == 1) {
      copy[damage.offset] = static_cast<char>(damage.value);
    } else {
      testing::PutLe16(copy, damage.offset, static_cast<uint16_t>(damage.value));
      // The 32-bit total at 0x20 is cleared as well, so only the 10-sector total at 0x13 describes
      // the volume size.
      if (damage.offset == 0x13)
        testing::PutLe32(copy, 0x20, 0);
    }
    // A memory source stands in for the image, so each damaged copy needs no file.
    auto source = MakeMemorySource(copy);
    EXPECT_FALSE(ReadFatFreeSpace(*source).has_value()) << damage.what;
  }

  // The volume ends inside the allocation table: the geometry stands, the free count is unknown.
  auto truncated = MakeMemorySource(bytes.substr(0, 4096));
  std::optional<FreeSpaceFigures> figures = ReadFatFreeSpace(*truncated);
  ASSERT_TRUE(figures.has_value());
  EXPECT_EQ(figures->free_clusters, figures->total_clusters);
  // One hundred zero bytes are shorter than a boot sector, so no figures are returned at all.
  EXPECT_FALSE(ReadFatFreeSpace(*MakeMemorySource(std::string(100, '\0'))).has_value());
}

// "Free Clusters: N" and "Volume Size in Clusters: T" from ntfsinfo -m.
bool NtfsInfoClusters(const std::string& image, uint64_t* free, uint64_t* total) {
  std::string output;
  // The exit status is ignored; both labels must be found for the helper to return true.
  testing::RunProgram({"ntfsinfo", "-m", image}, &output);
  return NumberAfter(output, "Free Clusters:", free) &&
         NumberAfter(output, "Volume Size in Clusters:", total);
}

class NtfsFreeSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // When NeedTools reports mkntfs missing, setup stops before the image is made.
    if (!testing::NeedTools("mkntfs"))
      return;
    image_ = temp_.File("ntfs.img");
    testing::MakeBlankFile(image_, 48ull << 20);
    // A 1024-byte cluster on 512-byte sectors gives 2 sectors per cluster, the figure checked in
    // MatchesNtfsInfo.
    ASSERT_EQ(testing::RunProgram({"mkntfs", "-F", "-Q", "-c", "1024", image_}), 0);
  }
  // Offset of MFT record 6 from the boot sector of the image.
  uint64_t BitmapRecordOffset() {
    std::string boot = testing::ReadBytesAt(image_, 0, 512);
    auto byte = [&](size_t i) { return static_cast<uint8_t>(boot[i]); };
    // Cluster size is the 16-bit bytes per sector at 0x0B times the sectors per cluster at 0x0D,
    // so 512 × 2 = 1024 for this image.
    uint64_t cluster = uint64_t(byte(0x0B) | (byte(0x0C) << 8)) * byte(0x0D);
    uint64_t mft = 0;
    // The eight bytes at 0x30 form the little-endian MFT cluster number, built up from the highest
    // byte down.
    for (int i = 7; i >= 0; --i)
      mft = (mft << 8) | byte(0x30 + i);
    // Records are taken as 1024 bytes each; with the MFT at cluster 4 and 1024-byte clusters,
    // record 6 lies at 4096 + 6144 = 10240.
    return mft * cluster + 6 * 1024;
  }
  testing::TempDir temp_;
  std::string image_;
};

TEST_F(NtfsFreeSpaceTest, MatchesNtfsInfo) {
  uint64_t free = 0;
  uint64_t total = 0;
  ASSERT_TRUE(NtfsInfoClusters(image_, &free, &total));
  VolumeDescription volume = UnmountedVolume(image_);
  EXPECT_EQ(volume.fs_name, "NTFS");
  std::optional<FreeSpaceFigures> figures = VolumeFreeSpace(volume);
  ASSERT_TRUE(figures.has_value());
  EXPECT_EQ(figures->bytes_per_sector, 512u);
  EXPECT_EQ(figures->sectors_per_cluster, 2u);
  EXPECT_EQ(figures->total_clusters, total);
  EXPECT_EQ(figures->free_clusters, free);
  EXPECT_LT(free, total);
}

TEST_F(NtfsFreeSpaceTest, DamagedBitmapRecordLeavesTheCountUnknown) {
  uint64_t record_offset = BitmapRecordOffset();
  std::string record = testing::ReadBytesAt(image_, record_offset, 1024);
  // The record must start with "FILE", which confirms the computed offset before any byte is
  // changed.
  ASSERT_EQ(record.substr(0, 4), "FILE");
  auto le16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(record[at]) |
                               (static_cast<uint8_t>(record[at + 1]) << 8));
  };

  // A torn record: the end of its first stride no longer carries the update sequence number.
  std::string torn = record;
  // XOR with a nonzero value always alters the byte, whatever the image held there.
  torn[510] ^= 0x55;
  // A run list whose first run points far beyond the volume.
  std::string runs_outside = record;
  // The 16-bit value at 0x14 gives the offset of the first attribute; each attribute's length at
  // +4 leads to the next one.
  size_t attribute = le16(0x14);
  // Only the low byte of each attribute type is compared with 0x80, and the walk stops before it
  // would read past the record.
  while (attribute + 8 < record.size() && static_cast<uint8_t>(record[attribute]) != 0x80) {
    attribute += le16(attribute + 4);
  }
  ASSERT_LT(attribute + 0x40, record.size());
  // The run list starts at the 16-bit offset stored at 0x20 inside the attribute.
  size_t runs = attribute + le16(attribute + 0x20);
  const std::string far_run("\x41\x01\xFF\xFF\xFF\x7F\x00", 7);  // 1 cluster, huge number
  // Replacing the bytes in place keeps the record at 1024 bytes, so it can be written back at the
  // same offset.
  runs_outside.replace(runs, far_run.size(), far_run);

  for (const std::string* damaged : {&torn, &runs_outside}) {
    std::string copy = temp_.File("damaged.img");
    // Each pass starts from a fresh copy of the intact image, so the two kinds of damage are never
    // combined.
    std::filesystem::copy_file(image_, copy, std::filesystem::copy_options::overwrite_existing);
    testing::WriteBytesAt(copy, record_offset, *damaged);
    auto source = OpenDevice(copy);
    ASSERT_NE(source, nullptr);
    std::optional<FreeSpaceFigures> figures = ReadNtfsFreeSpace(*source);
    ASSERT_TRUE(figures.has_value());
    // Equal free and total counts are the result the reader gives when it cannot read the bitmap.
    EXPECT_EQ(figures->free_clusters, figures->total_clusters);
  }
  // Not NTFS at all, or a boot sector with an impossible cluster size.
  EXPECT_FALSE(ReadNtfsFreeSpace(*MakeMemorySource(std::string(4096, '\0'))).has_value());
  std::string bad_cluster = testing::ReadBytesAt(image_, 0, 4096);
  // Three sectors per cluster is not a power of two, so the boot sector is rejected.
  bad_cluster[0x0D] = 3;
  EXPECT_FALSE(ReadNtfsFreeSpace(*MakeMemorySource(bad_cluster)).has_value());
}

TEST(FreeSpace, UnknownFileSystemsCountTheWholeVolumeAsFree) {
  testing::TempDir temp;
  std::string image = temp.File("blank.img");
  testing::MakeBlankFile(image, 3 << 20);
  VolumeDescription volume;
  volume.device_path = image;
  volume.fs_name = "ext4";
  std::optional<FreeSpaceFigures> figures = VolumeFreeSpace(volume);
  ASSERT_TRUE(figures.has_value());
  EXPECT_EQ(figures->bytes_per_sector, 512u);
  EXPECT_EQ(figures->sectors_per_cluster, 1u);
  // A 3 MiB file holds 3145728 / 512 = 6144 sectors, each counted as one cluster.
  EXPECT_EQ(figures->total_clusters, (3u << 20) / 512);
  EXPECT_EQ(figures->free_clusters, figures->total_clusters);

  // A FAT name on a volume whose boot sector is not FAT falls back the same way.
  volume.fs_name = "FAT32";
  EXPECT_EQ(VolumeFreeSpace(volume)->free_clusters, (3u << 20) / 512);

  volume.device_path = temp.File("missing.img");
  // A device path that does not exist gives no figures at all, not the whole-volume fallback.
  EXPECT_FALSE(VolumeFreeSpace(volume).has_value());
}

TEST(FreeSpace, MountedVolumesAskTheKernel) {
  // The temporary folder's own file system stands in for a mounted volume.
  testing::TempDir temp;
  VolumeDescription volume;
  volume.device_path = temp.File("no-device");
  // The first mount point does not exist, so the figures must come from the second one, the
  // temporary folder.
  volume.mount_points = {temp.File("not-there"), temp.path()};
  std::optional<FreeSpaceFigures> figures = VolumeFreeSpace(volume);
  ASSERT_TRUE(figures.has_value());
  EXPECT_GT(figures->total_clusters, 0u);
  EXPECT_LE(figures->free_clusters, figures->total_clusters);
  EXPECT_EQ(figures->bytes_per_sector % 512, 0u);
}

TEST(ProbeFileSystem, NamesTheFileSystemsOfMemoryDevices) {
  testing::TempDir temp;
  std::string image = temp.File("fat.img");
  // The volume label MEMORY is set when the image is made, and the probe must read it back.
  ASSERT_TRUE(testing::MakeFatImage(image, 12, 1440, {"-n", "MEMORY"}));
  RegisterMemoryDevice("mem:floppy", testing::ReadFileBytes(image));
  FileSystemProbe probe = ProbeFileSystem("mem:floppy");
  // The device is removed right after the probe, before any expectation can fail, so no
  // registration is left behind.
  UnregisterMemoryDevice("mem:floppy");
  EXPECT_EQ(probe.fs_name, "FAT12");
  EXPECT_EQ(probe.fs_label, "MEMORY");
  EXPECT_TRUE(probe.is_file_system);
  EXPECT_TRUE(ProbeFileSystem(temp.File("missing")).fs_name.empty());
}

}  // namespace
}  // namespace kestory::platform
