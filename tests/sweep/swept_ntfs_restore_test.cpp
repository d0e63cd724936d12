// The restore of swept NTFS records from a volume in memory: resident data, data read with a
// cluster size the file's own sizes tell when the sweep geometry is wrong, data in extension
// records, and records or runs that must fail with their codes and an empty output.
#include <gtest/gtest.h>

#include <string>

#include "sweep/ntfs_record_detector.h"
#include "sweep/swept_ntfs_cluster_size.h"
#include "sweep/swept_ntfs_entry.h"
#include "sweep/swept_ntfs_folders.h"
#include "sweep/swept_ntfs_restore.h"
#include "swept_ntfs_test_records.h"

namespace kestory {
namespace {

using testing::AttributeListEntry;
using testing::EncodeRun;
using testing::NamedRecord;
using testing::PutLe;
using testing::RunList;
using testing::TestRecord;

// SweepAll hands the detector 64 KiB at a time, each piece tagged with the sector where it starts.
constexpr int64_t kChunkBytes = 64 * 1024;
// The cluster size the tests' data runs are addressed in; restored bytes are checked at cluster ×
// 4,096.
constexpr int64_t kCluster = 4096;

class SweptNtfsRestoreTest : public testing::SweptDriveTest {
 protected:
  // A byte's value mixes its offset with its 4 KiB block, so a read from the wrong cluster shows:
  // byte 0 holds 0, byte 1 holds 7 and byte 4,096 holds (28,672 + 1) & 0xFF = 1.
  void SetUp() override {
    SweptDriveTest::SetUp();
    // Every byte of the volume tells where it lies.
    for (size_t i = 0; i < volume_.size(); ++i)
      volume_[i] = static_cast<uint8_t>((i * 7 + i / 4096) & 0xFF);
  }
  // Record places count in 512-byte sectors whatever the geometry says, so sector 1000 is byte
  // 512,000.
  void PutRecord(int64_t sector, const TestRecord& record) { Put(sector * 512, record.OnDisk()); }
  // Sweeps the whole volume and finishes the entries, as the sweep does.
  void SweepAll() {
    for (int64_t offset = 0; offset < static_cast<int64_t>(volume_.size()); offset += kChunkBytes) {
      // The chunk's first sector in the geometry's sector size: offset 65,536 is sector 128 with
      // 512-byte sectors, sector 16 with 4,096-byte ones.
      context_.ChunkSector = offset / Drive().Sweep.SectorBytes;
      DetectNtfsRecords(std::span<const uint8_t>(volume_).subspan(offset, kChunkBytes), context_);
    }
    AddMissingFolders(Drive());
    // Only the entries this sweep added, from the context's first entry on, are finished.
    for (int32_t i = context_.FirstEntry; i < CatalogueCount; ++i)
      FinishSweptNtfsEntry(Catalogue[i], context_);
  }
  // A count other than one fails the check, yet the first entry is still returned.
  const FileInfo& Only() {
    EXPECT_EQ(CatalogueCount, 1);
    return Catalogue[0];
  }
  // The bytes a correct restore must give, copied from the patterned volume.
  std::string VolumeBytes(int64_t offset, int64_t count) {
    return std::string(volume_.begin() + offset, volume_.begin() + offset + count);
  }
};

// Traced through the cases: 9,000 allocated bytes over 3 clusters is 3,000 bytes, 5 whole sectors,
// raised to 8; with no allocated size, 4 sectors × 3 clusters = 6,144 bytes hold 5,000 but not
// 7,000, which gets 8; a geometry of 8 sectors holds 10,000 bytes (12,288) and is kept, one of 1
// sector (1,536) is not; 2^50 bytes in one cluster stops at 128; no clusters or no sector size
// gives 0.
TEST(GuessClusterSectors, FollowsTheFileSizesAndKeepsTheGeometryWhenItHoldsTheFile) {
  struct Case {
    int64_t allocated, clusters;
    uint32_t sector_bytes;
    int64_t size;
    uint32_t geometry;
    uint32_t expected;
  };
  const Case cases[] = {
      {3 * 4096, 3, 512, 10000, 8, 8},        // geometry right
      {3 * 4096, 3, 512, 10000, 1, 8},        // geometry too small for the file: the guess
      {3 * 4096, 3, 512, 10000, 0, 8},        // no geometry
      {3 * 3000, 3, 512, 8000, 0, 8},         // 5 sectors raised to 8
      {3 * 20 * 512, 3, 512, 30000, 0, 32},   // 20 sectors raised to 32
      {0, 3, 512, 5000, 0, 4},                // no allocated size: 4 sectors hold it
      {0, 3, 512, 7000, 0, 8},                // ... 4 do not: doubled
      {int64_t{1} << 50, 1, 512, 0, 0, 128},  // absurd sizes stop at 128 sectors
      {4096, 0, 512, 100, 8, 0},              // no clusters
      {4096, 1, 0, 100, 8, 0},                // no sector size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allocated) + "/" + std::to_string(c.clusters));
    EXPECT_EQ(GuessClusterSectors(c.allocated, c.clusters, c.sector_bytes, c.size, c.geometry),
              c.expected);
  }
}

// 600 resident bytes come back unchanged, and the entry is rated excellent.
TEST_F(SweptNtfsRestoreTest, ResidentDataIsWrittenAsItIs) {
  TestRecord record = NamedRecord(40, u"small.txt");
  const std::vector<uint8_t> value(600, 'r');
  record.Resident(0x80, value);
  PutRecord(1000, record);
  SweepAll();
  const FileInfo& entry = Only();
  EXPECT_EQ(entry.Status, kStatusExcellent);
  RestoreMemoryStream output;
  ASSERT_EQ(RestoreSweptNtfsFile(entry, output), kRestored);
  EXPECT_EQ(output.Bytes(), std::string(600, 'r'));
}

// The third record of sector 100 lies at byte 100 × 4,096 + 2 × 1,024; its sector is counted in
// 4,096-byte sectors, and its data is 102 bytes of 'c'. Catalogue[2] being that record depends on
// entries following their place on the volume.
TEST_F(SweptNtfsRestoreTest, ARecordInsideALargerSectorIsFoundThere) {
  // 4,096-byte sectors holding four 1,024-byte records each: the third of sector 100.
  Drive().Sweep.SectorBytes = 4096;
  Drive().Sweep.TotalSectors = kVolumeBytes / 4096;
  Drive().Sweep.NtfsSectorsPerCluster = 1;
  for (uint32_t k = 0; k < 4; ++k) {
    TestRecord record = NamedRecord(40 + k, u"in sector " + std::u16string(1, u'0' + k));
    record.Resident(0x80, std::vector<uint8_t>(100 + k, static_cast<uint8_t>('a' + k)));
    Put(100 * 4096 + k * 1024, record.OnDisk());
  }
  SweepAll();
  ASSERT_EQ(CatalogueCount, 4);
  const FileInfo& third = Catalogue[2];
  EXPECT_EQ(third.SweepSector, 100);
  RestoreMemoryStream output;
  ASSERT_EQ(RestoreSweptNtfsFile(third, output), kRestored);
  EXPECT_EQ(output.Bytes(), std::string(102, 'c'));
}

// The second run lies 200 clusters past the first, at 500. Two clusters from 300 give 8,192 bytes
// and the 1,808 still short of 10,000 come from cluster 500, both at 4 KiB per cluster, not the
// 512 bytes the geometry says; the first run's cluster, 300, is the entry's MetaCluster.
TEST_F(SweptNtfsRestoreTest, ClustersAreReadAndWrittenInTheSizeTheFileTells) {
  // The geometry says 512-byte clusters; the file's 3 clusters of allocated 12,288 bytes say
  // 4 KiB, and so they are addressed.
  Drive().Sweep.NtfsSectorsPerCluster = 1;
  Drive().Sweep.NtfsClusterTotal = Drive().Sweep.TotalSectors;
  TestRecord record = NamedRecord(40, u"guessed.bin");
  record.NonResident(0x80, 0, 2, RunList({EncodeRun(2, 300, 1, 2), EncodeRun(1, 200, 1, 2)}),
                     3 * kCluster, 10000);
  PutRecord(1000, record);
  SweepAll();
  const FileInfo& entry = Only();
  EXPECT_EQ(entry.MetaCluster, 300);
  RestoreMemoryStream output;
  ASSERT_EQ(RestoreSweptNtfsFile(entry, output), kRestored);
  EXPECT_TRUE(output.Bytes() == VolumeBytes(300 * kCluster, 2 * kCluster) +
                                    VolumeBytes(500 * kCluster, 10000 - 8192));
  // The drive's geometry is the same for the next file.
  EXPECT_EQ(Drive().Sweep.NtfsClusterTotal, Drive().Sweep.TotalSectors);
  EXPECT_EQ(Drive().Sweep.NtfsSectorsPerCluster, 1u);
}

// The attribute list names the data's two extents, VCN 3 in record 42 before VCN 0 in record 41,
// and the two records also lie out of order on the volume. The size 20,000 comes from the extent
// at VCN 0, the other giving 0; extents are written by VCN, 12,288 bytes from cluster 300, then
// 7,712 from cluster 400. One entry is catalogued, not one per record.
TEST_F(SweptNtfsRestoreTest, DataInExtensionRecordsIsWrittenExtentByExtent) {
  std::vector<uint8_t> list = AttributeListEntry(0x10, 0, 40);
  for (const auto& item : {AttributeListEntry(0x80, 3, 42), AttributeListEntry(0x80, 0, 41)})
    list.insert(list.end(), item.begin(), item.end());
  TestRecord base = NamedRecord(40, u"spread.bin");
  base.Resident(0x20, list);
  TestRecord first(1024, 41, testing::kDeletedFile);
  first.Base(40).NonResident(0x80, 0, 2, RunList({EncodeRun(3, 300, 1, 2)}), 6 * kCluster, 20000);
  TestRecord second(1024, 42, testing::kDeletedFile);
  second.Base(40).NonResident(0x80, 3, 5, RunList({EncodeRun(3, 400, 1, 2)}), 0, 0);
  PutRecord(1000, base);
  PutRecord(1002, second);
  PutRecord(1004, first);
  SweepAll();
  const FileInfo& entry = Only();
  EXPECT_EQ(entry.Size, 20000);
  RestoreMemoryStream output;
  ASSERT_EQ(RestoreSweptNtfsFile(entry, output), kRestored);
  EXPECT_TRUE(output.Bytes() == VolumeBytes(300 * kCluster, 3 * kCluster) +
                                    VolumeBytes(400 * kCluster, 20000 - 12288));
}

// A run of 2^40 clusters with no place on the volume reads as zeros; the output stops at the
// 10,000-byte size, not at the run's length.
TEST_F(SweptNtfsRestoreTest, HugeSparseRunsWriteNoMoreThanTheSize) {
  TestRecord record = NamedRecord(40, u"sparse.bin");
  record.NonResident(0x80, 0, (int64_t{1} << 40) - 1,
                     RunList({EncodeRun(int64_t{1} << 40, 0, 6, 0)}), 3 * kCluster, 10000);
  PutRecord(1000, record);
  SweepAll();
  RestoreMemoryStream output;
  ASSERT_EQ(RestoreSweptNtfsFile(Only(), output), kRestored);
  EXPECT_EQ(output.Bytes(), std::string(10000, '\0'));
}

TEST_F(SweptNtfsRestoreTest, BrokenRecordsAndRunsFailWithAnEmptyOutput) {
  TestRecord record = NamedRecord(40, u"file.bin");
  record.NonResident(0x80, 0, 2, RunList({EncodeRun(3, 300, 1, 2)}), 3 * kCluster, 10000);
  PutRecord(1000, record);
  SweepAll();
  // A copy of the swept entry; each case damages its own copy of it.
  const FileInfo swept = Only();

  struct Case {
    const char* what;
    std::function<void(FileInfo&)> damage;
    RestoreResult expected;
  };
  // Ten cases: record zeroed, another record at the place, a run far past the volume, a geometry
  // four times the volume with a run at cluster 5,000 that the geometry allows, data said to be
  // only in extension records never met, drive index 5 unknown, an encrypted entry and a stop
  // request, each with its own code.
  const std::vector<Case> cases = {
      {"no sweep position", [](FileInfo& entry) { entry.SweepSector = -1; }, kRestoreRecordBroken},
      {"record gone", [&](FileInfo&) { Put(1000 * 512, std::vector<uint8_t>(1024, 0)); },
       kRestoreRecordBroken},
      {"another record there",
       [&](FileInfo&) {
         TestRecord other = NamedRecord(41, u"other.bin");
         other.Resident(0x80, std::vector<uint8_t>(10, 'o'));
         PutRecord(1000, other);
       },
       kRestoreRecordNotFound},
      {"run past the volume",
       [&](FileInfo&) {
         TestRecord far = NamedRecord(40, u"file.bin");
         far.NonResident(0x80, 0, 2, RunList({EncodeRun(3, 0x7FFF00, 1, 3)}), 3 * kCluster, 10000);
         PutRecord(1000, far);
       },
       kRestoreRecordBroken},
      {"volume shorter than the geometry",
       [&](FileInfo&) {
         Drive().Sweep.TotalSectors *= 4;
         TestRecord beyond = NamedRecord(40, u"file.bin");
         beyond.NonResident(0x80, 0, 2, RunList({EncodeRun(3, 5000, 1, 2)}), 3 * kCluster, 10000);
         PutRecord(1000, beyond);
       },
       kRestoreReadError},
      {"data only in extension records never met",
       [](FileInfo& entry) {
         entry.DataInBase = false;
         entry.DataExtents = nullptr;
       },
       kRestoreDataNotFound},
      {"drive unknown", [](FileInfo& entry) { entry.DriveIndex = 5; }, kRestoreDiskOpenError},
      {"encrypted (no raw import here)", [](FileInfo& entry) { entry.Encrypted = true; },
       kRestoreEncrypted},
      {"stop requested", [](FileInfo&) { StopRequested = true; }, kRestoreInterrupted},
  };
  // The volume and geometry are put back before each case, so no damage carries into the next.
  const std::vector<uint8_t> original = volume_;
  const SweepGeometry geometry = Drive().Sweep;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    volume_ = original;
    Drive().Sweep = geometry;
    FileInfo entry = swept;
    c.damage(entry);
    RestoreMemoryStream output;
    // Stale bytes in the output check that a failed restore leaves it empty, not just unwritten.
    output.Write("stale", 5);
    const bool stop = StopRequested;
    EXPECT_EQ(RestoreSweptNtfsFile(entry, output), c.expected);
    EXPECT_EQ(output.Size(), 0);
    // The stop flag is read but left as set; it is cleared here for the next case.
    EXPECT_EQ(StopRequested, stop);  // read, never cleared
    StopRequested = false;
  }
}

// The second volume starts 8,192 sectors, 4 MiB, in; its mirror at cluster 2 is sector 16 and its
// MFT at cluster 375 is sector 3,000, both 8 sectors per cluster from the volume's start.
TEST_F(SweptNtfsRestoreTest, ARecordOfALaterVolumeReadsItsDataFromThatVolume) {
  // Two volumes one after the other in the swept area, each with its $MFTMirr near its start and
  // its $MFT further on, as record 0 of each says (mirror at cluster 2, MFT at cluster 375): the
  // second volume's clusters count from its start.
  constexpr int64_t kSecondVolume = 4 * 1024 * 1024 / 512;
  constexpr int64_t kMirrorCluster = 2;
  constexpr int64_t kMftCluster = 375;
  constexpr int64_t kSectorsPerCluster = kCluster / 512;
  TestRecord mft = NamedRecord(0, u"$MFT", testing::kFileInUse);
  mft.NonResident(0x80, 0, 15, RunList({EncodeRun(16, kMftCluster, 1, 2)}), 65536, 65536);
  TestRecord mirror = NamedRecord(1, u"$MFTMirr", testing::kFileInUse);
  mirror.NonResident(0x80, 0, 0, RunList({EncodeRun(1, kMirrorCluster, 1, 1)}), kCluster, kCluster);
  // Records 0 and 1 are written at both the mirror's and the MFT's place in each volume, each
  // 1,024-byte record two sectors after the one before.
  for (const int64_t volume : {int64_t{0}, kSecondVolume}) {
    for (const int64_t cluster : {kMirrorCluster, kMftCluster}) {
      PutRecord(volume + cluster * kSectorsPerCluster, mft);
      PutRecord(volume + cluster * kSectorsPerCluster + 2, mirror);
    }
    // Records 2 to 15 fill out the first 16 records of each MFT.
    for (uint32_t n = 2; n < 16; ++n)
      PutRecord(volume + kMftCluster * kSectorsPerCluster + 2 * n,
                NamedRecord(n, u"$LogFile", testing::kFileInUse));
  }
  TestRecord record = NamedRecord(40, u"second.bin");
  record.NonResident(0x80, 0, 0, RunList({EncodeRun(1, 100, 1, 1)}), kCluster, 3000);
  // 80 sectors past the second MFT's start is record 40's place, 80 / 2.
  PutRecord(kSecondVolume + kMftCluster * kSectorsPerCluster + 80, record);
  SweepAll();
  ASSERT_EQ(Drive().Sweep.NtfsVolumes.size(), 2u);
  EXPECT_EQ(Drive().Sweep.NtfsVolumes[1].Start, kSecondVolume * 512);
  RestoreMemoryStream output;
  ASSERT_EQ(RestoreSweptNtfsFile(Only(), output), kRestored);
  // Cluster 100 counts from the second volume: byte 4,194,304 + 409,600, 3,000 bytes long.
  EXPECT_TRUE(output.Bytes() == VolumeBytes(kSecondVolume * 512 + 100 * kCluster, 3000));
}

}  // namespace
}  // namespace kestory
