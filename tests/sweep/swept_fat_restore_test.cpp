// The restore of swept FAT files: byte-identical copies from volumes made by mkfs.fat and mtools
// (512- and 4096-byte sectors), the next-cluster rule of entries with and without a folder, and
// the ways a copy ends early.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

#include "catalogue/catalogue.h"
#include "restore/data_routines.h"
#include "restore/restore_stream.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"
#include "sweep/fat_tree_walk.h"
#include "sweep/sweep_device.h"
#include "sweep/swept_fat_restore.h"
#include "sweep/swept_fat_table.h"
#include "swept_fat_test_drive.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::FatImageBuilder;
using testing::Quoted;
using testing::ShortEntry;

std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(generator());
  return bytes;
}

const FileInfo* Find(std::string_view name) {
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    if (Catalogue[i].Name.view() == name)
      return &Catalogue[i];
  }
  return nullptr;
}

// The first count bytes of a file.
std::string FileStart(const std::string& path, size_t count) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(count, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(count));
  return bytes;
}

// Sets the FSInfo sector's next-free hint (sector 1, offset 0x1EC) to "unknown": mtools then
// looks for free clusters from the volume's start, so the next file fills a hole first.
void ForgetNextFreeHint(const std::string& image, uint32_t sector_bytes) {
  std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(sector_bytes + 0x1EC);
  file.write("\xFF\xFF\xFF\xFF", 4);
}

struct Restored {
  RestoreResult result;
  std::string bytes;
};

Restored Restore(const FileInfo& entry) {
  RestoreMemoryStream output;
  const RestoreResult result = RestoreSweptFatFile(entry, output);
  return {result, output.Bytes()};
}

struct VolumeCase {
  uint32_t sector_bytes;
  int64_t kilobytes;  // a FAT32 volume needs 65,525 clusters (mkfs.fat's one-sector clusters)
};

class SweptFatRestoreMtoolsTest : public ::testing::TestWithParam<VolumeCase> {};

// A volume made with mkfs.fat and changed with mtools: a deleted contiguous file, a live file in
// two pieces around another file, and a file of a folder removed with mdeltree.
TEST_P(SweptFatRestoreMtoolsTest, RestoredFilesAreByteIdentical) {
  if (!testing::NeedTools("mkfs.fat mcopy mdeltree"))
    return;
  const VolumeCase volume = GetParam();
  testing::TempDir folder;
  const std::string image = folder.File("volume.img");
  const int64_t cluster = volume.sector_bytes;  // mkfs.fat takes one sector per cluster here
  const std::map<std::string, std::string> files = {
      {"K1.BIN", RandomBytes(3000, 1)},
      {"GONE.BIN", RandomBytes(static_cast<size_t>(5 * cluster - 100), 2)},
      {"A.BIN", RandomBytes(static_cast<size_t>(2 * cluster), 3)},
      {"B.BIN", RandomBytes(static_cast<size_t>(2 * cluster), 4)},
      {"C.BIN", RandomBytes(static_cast<size_t>(cluster), 5)},
      {"D.BIN", RandomBytes(static_cast<size_t>(5 * cluster - 7), 6)},
      {"IN.BIN", RandomBytes(7000, 7)},
  };
  for (const auto& [name, bytes] : files)
    testing::WriteFileBytes(folder.File(name), bytes);
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
  auto copy = [&](const std::string& name, const std::string& target) {
    return mtools + "mcopy -i " + Quoted(image) + " " + Quoted(folder.File(name)) + " ::/" +
           target + " && ";
  };
  const std::string quoted = Quoted(image);
  ASSERT_EQ(CommandOutput("mkfs.fat -F 32 -s 1 -S " + std::to_string(volume.sector_bytes) + " -C " +
                          quoted + " " + std::to_string(volume.kilobytes) + " >/dev/null 2>&1 && " +
                          copy("K1.BIN", "K1.BIN") + copy("GONE.BIN", "GONE.BIN") +
                          copy("A.BIN", "A.BIN") + copy("B.BIN", "B.BIN") + copy("C.BIN", "C.BIN") +
                          mtools + "mdel -i " + quoted + " ::/B.BIN && echo made"),
            "made\n");
  ForgetNextFreeHint(image, volume.sector_bytes);
  ASSERT_EQ(
      CommandOutput(copy("D.BIN", "D.BIN") + mtools + "mmd -i " + quoted + " ::/OLD && " +
                    copy("IN.BIN", "OLD/IN.BIN") + mtools + "mdel -i " + quoted +
                    " ::/GONE.BIN && " + mtools + "mdeltree -i " + quoted + " ::/OLD && echo made"),
      "made\n");

  const std::string boot = FileStart(image, 512);
  const int64_t size = volume.kilobytes * 1024;
  testing::SweptFatDrive drive(testing::SweptFatDrive::ImageFile{image, size},
                               testing::GeometryFromBootSector(boot, size));
  ASSERT_EQ(drive.drive().Sweep.SectorBytes, volume.sector_bytes);
  ASSERT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Sequential));
  SweepContext context = drive.Context();
  WalkFat32Tree(context);
  CloseSweepDevice();

  // The walk found the deleted files (first character lost) and the live one.
  const FileInfo* gone = Find("_ONE.BIN");
  const FileInfo* pieces = Find("D.BIN");
  const FileInfo* in_removed_folder = Find("_N.BIN");
  ASSERT_NE(gone, nullptr);
  ASSERT_NE(pieces, nullptr);
  ASSERT_NE(in_removed_folder, nullptr);
  EXPECT_FALSE(gone->Exists);
  EXPECT_EQ(in_removed_folder->Path.view(), "X:\\_LD\\");
  // D.BIN really is in two pieces: its second piece does not follow its first.
  ASSERT_TRUE(OpenSweepDevice(drive.drive(), SweepAccess::Random));
  EXPECT_NE(SweepFatNext(static_cast<uint32_t>(pieces->DataStart + 1), false),
            static_cast<uint32_t>(pieces->DataStart + 2));
  CloseSweepDevice();

  for (const auto& [entry, original] :
       {std::pair{gone, files.at("GONE.BIN")}, std::pair{pieces, files.at("D.BIN")},
        std::pair{in_removed_folder, files.at("IN.BIN")}}) {
    const Restored restored = Restore(*entry);
    EXPECT_EQ(restored.result, kRestored) << entry->Name.view();
    EXPECT_TRUE(restored.bytes == original) << entry->Name.view();
  }
  // The same deleted file found by the sweep (no folder): its clusters are taken in a row.
  FileInfo swept = *gone;
  swept.ParentId = 0;
  swept.DataExtents = nullptr;
  const Restored restored = Restore(swept);
  EXPECT_EQ(restored.result, kRestored);
  EXPECT_TRUE(restored.bytes == files.at("GONE.BIN"));
  EXPECT_FALSE(SweepDeviceIsOpen());
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, SweptFatRestoreMtoolsTest,
                         ::testing::Values(VolumeCase{512, 40'000}, VolumeCase{4096, 300'000}));

// A crafted volume of 200 one-sector clusters with recognisable cluster contents.
class SweptFatRestoreTest : public ::testing::Test {
 protected:
  SweptFatRestoreTest() {
    for (int64_t k = 2; k < 202; ++k)
      image_.Put(image_.ClusterOffset(k),
                 std::vector<uint8_t>(512, static_cast<uint8_t>('A' + k % 50)));
  }
  static std::string Clusters(std::initializer_list<int64_t> list, size_t size) {
    std::string bytes;
    for (int64_t k : list)
      bytes += std::string(512, static_cast<char>('A' + k % 50));
    return bytes.substr(0, size);
  }
  FileInfo Entry(int64_t cluster, int64_t size, bool exists, int32_t parent = 7) const {
    FileInfo entry;
    entry.Kind = SweptFatEntry;
    entry.DriveIndex = 0;
    entry.DataStart = cluster;
    entry.Size = size;
    entry.Exists = exists;
    entry.ParentId = parent;
    return entry;
  }
  Restored Run(const FileInfo& entry) {
    testing::SweptFatDrive drive(image_.Image(), testing::GeometryOf(image_));
    return Restore(entry);
  }

  FatImageBuilder image_{32, 200};
};

TEST_F(SweptFatRestoreTest, NextClusterByEntryKind) {
  // Cluster 40 leads to 50 in the first table only; 60 leads to 70 in both.
  image_.SetFat(40, 50, 0);
  image_.SetFat(60, 70);
  image_.SetFat(70, 0x0FFFFFFF);
  // A deleted file: where one table has 0 the next cluster is the one after.
  EXPECT_EQ(Run(Entry(40, 1000, false)).bytes, Clusters({40, 41}, 1000));
  // A live file follows its chain.
  EXPECT_EQ(Run(Entry(60, 1000, true)).bytes, Clusters({60, 70}, 1000));
  // Without a folder the clusters are taken in a row.
  EXPECT_EQ(Run(Entry(60, 1000, true, 0)).bytes, Clusters({60, 61}, 1000));
  // Size is never exceeded.
  const Restored three = Run(Entry(100, 1100, false));
  EXPECT_EQ(three.result, kRestored);
  EXPECT_EQ(three.bytes, Clusters({100, 101, 102}, 1100));
}

TEST_F(SweptFatRestoreTest, CopyEndsEarly) {
  // A chain that loops: it ends where it comes back.
  image_.SetFat(20, 21);
  image_.SetFat(21, 20);
  const Restored loop = Run(Entry(20, 100 * 512, true));
  EXPECT_EQ(loop.result, kRestoreDataNotFound);
  EXPECT_EQ(loop.bytes, Clusters({20, 21}, 1024));
  // A chain end before the size is reached.
  image_.SetFat(30, 0x0FFFFFFF);
  EXPECT_EQ(Run(Entry(30, 2000, true)).result, kRestoreDataNotFound);
  // A file said to run past the volume's last cluster (151 with 150 clusters).
  testing::SweptFatDrive drive(image_.Image(), testing::GeometryOf(image_));
  drive.drive().Sweep.FatClusterCount = 150;
  const Restored past = Restore(Entry(149, 10 * 512, false, 0));
  EXPECT_EQ(past.result, kRestoreDataNotFound);
  EXPECT_EQ(past.bytes, Clusters({149, 150, 151}, 3 * 512));
}

TEST_F(SweptFatRestoreTest, DeviceOutputAndStop) {
  const FileInfo entry = Entry(40, 1000, false);
  {
    testing::SweptFatDrive drive(image_.Image(), testing::GeometryOf(image_));
    drive.drive().RawDevicePath = "memory:no-such-device";
    EXPECT_EQ(Restore(entry).result, kRestoreDiskOpenError);

    drive.drive().RawDevicePath = testing::kSweptFatDevice;
    RestoreMemoryStream full;
    full.SetCapacity(600);
    EXPECT_EQ(RestoreSweptFatFile(entry, full), kRestoreWriteFailed);

    // Stop stays set for the writer's loop.
    StopRequested = true;
    EXPECT_EQ(Restore(entry).result, kRestoreInterrupted);
    EXPECT_TRUE(StopRequested);
    StopRequested = false;
  }
  // Out of the drive list.
  FileInfo elsewhere = entry;
  elsewhere.DriveIndex = 3;
  EXPECT_EQ(Run(elsewhere).result, kRestoreDiskOpenError);
}

TEST(SweptFatRestoreRegistration, RestoreReachesTheRoutineByKind) {
  RegisterSweptFatRestore();
  EXPECT_TRUE(HasDataRoutine(SweptFatEntry));
}

}  // namespace
}  // namespace kestory
