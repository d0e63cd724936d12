// The MFT scan over small NTFS volumes built in memory: which deleted records become entries,
// their names, folder paths, sizes and times, and the two-pass status (free clusters, then
// clusters claimed by a newer deleted file).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/drive_folders.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "ntfs/ntfs_claims.h"
#include "ntfs/ntfs_folders.h"
#include "ntfs/ntfs_scan.h"
#include "ntfs_test_image.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::AttributeListEntry;
using testing::EncodeRun;
using testing::PutLe;
using testing::RecordingFrontEnd;
using testing::RunList;
using testing::TestRecord;
using testing::TestVolume;

constexpr int64_t kClusterBytes = 4096;
constexpr int64_t kRecordBytes = 1024;
constexpr int64_t kRecords = 64;
constexpr int64_t kMftCluster = 4;
// 64 * 1024 / 4096 = 16, so with kMftCluster 4 the MFT spans clusters 4..19 of the 64-cluster (256
// KiB) image, and the data runs in the tests start at cluster 30 or later.
constexpr int64_t kMftClusters = kRecords * kRecordBytes / kClusterBytes;
constexpr int64_t kVolumeClusters = 64;
// 2020-01-01 00:00:00 UTC and a day later, as NTFS times.
constexpr uint64_t kJanuaryFirst = 132'223'104'000'000'000;
// NTFS times count 100-nanosecond ticks, so one day is 86 400 s * 10^7 = 864 000 000 000 ticks.
constexpr uint64_t kNtfsDay = 864'000'000'000;

// The namespace byte of a $FILE_NAME value; the scan takes the lowest value, so a Win32 name (1)
// wins over a DOS name (2) on the same record.
enum NameSpace : uint8_t { kPosix = 0, kWin32 = 1, kDos = 2, kWin32AndDos = 3 };

// Builds a $FILE_NAME value: parent record number in the low four bytes of the reference at 0x00
// (bytes 4-5 stay zero), parent sequence at 0x06, name length in characters at 0x40, namespace at
// 0x41, UTF-16LE name from 0x42. For u"a.bin" the value is 0x42 + 10 = 76 bytes.
std::vector<uint8_t> FileNameValue(uint32_t parent, const std::u16string& name, uint8_t space,
                                   uint16_t parent_sequence = TestRecord::kSequence) {
  std::vector<uint8_t> value(0x42 + 2 * name.size(), 0);
  PutLe(value, 0x00, parent, 4);
  PutLe(value, 0x06, parent_sequence, 2);
  value[0x40] = static_cast<uint8_t>(name.size());
  value[0x41] = space;
  for (size_t i = 0; i < name.size(); ++i)
    PutLe(value, 0x42 + 2 * i, name[i], 2);
  return value;
}

// A 0x30-byte $STANDARD_INFORMATION value holding only the creation and modification times; the
// file attributes at 0x20 stay zero unless a test writes them afterwards.
std::vector<uint8_t> StandardInformation(uint64_t created, uint64_t modified) {
  std::vector<uint8_t> value(0x30, 0);
  PutLe(value, 0x00, created, 8);
  PutLe(value, 0x08, modified, 8);
  return value;
}

// A volume of 64 clusters of 4 KiB: MFT of 64 one-KiB records at clusters 4..19, data clusters
// from 20 on. Records 0..15 are the system files (allocated), the root is record 5.
class VolumeBuilder {
 public:
  // Marks clusters 0..19 (boot area plus MFT) as used in $Bitmap and writes the root, record 5, in
  // use and as its own parent.
  VolumeBuilder() {
    for (int64_t c = 0; c < kMftCluster + kMftClusters; ++c)
      used_clusters_.insert(c);
    Directory(5, 5, u".", kWin32AndDos, true);
  }

  // insert_or_assign makes a second call with the same number replace the earlier record, and the
  // returned reference stays valid because std::map does not move its elements. Flags as used in
  // these tests: 0 deleted file, 1 file in use, 2 deleted directory, 3 directory in use.
  TestRecord& Record(uint32_t number, uint16_t flags) {
    return records_.insert_or_assign(number, TestRecord(kRecordBytes, number, flags)).first->second;
  }
  // A deleted file with $STANDARD_INFORMATION, one name and a non-resident $DATA.
  TestRecord& DeletedFile(uint32_t number, uint32_t parent, const std::u16string& name,
                          uint64_t created, const std::vector<uint8_t>& runs, int64_t clusters,
                          int64_t data_size) {
    // Modified is set one day after created; $DATA covers VCNs 0..clusters-1 with clusters * 4096
    // bytes allocated, so Runs(30, 4) with 4 clusters gives VCNs 0..3 and 16384 allocated bytes.
    return Record(number, 0)
        .Resident(0x10, StandardInformation(created, created + kNtfsDay))
        .Resident(0x30, FileNameValue(parent, name, kWin32))
        .NonResident(0x80, 0, clusters - 1, runs, clusters * kClusterBytes, data_size);
  }
  void Directory(uint32_t number, uint32_t parent, const std::u16string& name, uint8_t space,
                 bool in_use) {
    // Only an in-use directory is marked in the MFT bitmap; a deleted one keeps its record, but
    // its bit stays clear.
    Record(number, in_use ? 3 : 2)
        .Resident(0x10, StandardInformation(kJanuaryFirst, kJanuaryFirst))
        .Resident(0x30, FileNameValue(parent, name, space));
    if (in_use)
      allocated_records_.insert(number);
  }
  // Clusters marked here are set in $Bitmap, so a deleted file whose runs cover them loses that
  // share of its status.
  void UseClusters(int64_t first, int64_t count) {
    for (int64_t c = first; c < first + count; ++c)
      used_clusters_.insert(c);
  }
  // Clearing either flag leaves record 0 without $BITMAP or record 6 without its $DATA, so the
  // scan finds a bitmap missing.
  bool with_volume_bitmap = true;
  bool with_mft_bitmap = true;

  // 0xF6 is -10 as a signed byte, which an NTFS boot sector reads as 2^10 = 1024-byte records,
  // matching kRecordBytes. The whole image is rebuilt on each call.
  std::string Image() const {
    TestVolume volume(kClusterBytes, static_cast<int8_t>(0xF6), kVolumeClusters, kMftCluster);
    std::vector<uint8_t> mft_bitmap(kRecords / 8, 0);
    // Records 0..15 are always marked allocated; record 20, for example, sets bit 4 of byte 2.
    for (uint32_t n = 0; n < 16; ++n)
      mft_bitmap[n / 8] |= static_cast<uint8_t>(1 << (n % 8));
    for (uint32_t n : allocated_records_)
      mft_bitmap[n / 8] |= static_cast<uint8_t>(1 << (n % 8));
    // Record 0 describes the MFT itself as one run of 16 clusters from cluster 4, so the engine
    // finds the 64 records where PutRecord writes them.
    TestRecord zero(kRecordBytes, 0);
    zero.NonResident(0x80, 0, kMftClusters - 1,
                     RunList({EncodeRun(kMftClusters, kMftCluster, 1, 1)}),
                     kMftClusters * kClusterBytes, kRecords * kRecordBytes);
    if (with_mft_bitmap)
      zero.Resident(0xB0, mft_bitmap);
    volume.PutRecord(0, kRecordBytes, zero);

    // One bit per cluster: 64 clusters make 8 bytes, stored as the resident $DATA of record 6.
    std::vector<uint8_t> bitmap(kVolumeClusters / 8, 0);
    for (int64_t c : used_clusters_)
      bitmap[c / 8] |= static_cast<uint8_t>(1 << (c % 8));
    TestRecord bitmap_record(kRecordBytes, 6);
    if (with_volume_bitmap)
      bitmap_record.Resident(0x80, bitmap);
    volume.PutRecord(6, kRecordBytes, bitmap_record);
    // Builder records are written after records 0 and 6, so a test record with either number would
    // replace them.
    for (const auto& [number, record] : records_)
      volume.PutRecord(number, kRecordBytes, record);
    return volume.Image();
  }

 private:
  std::map<uint32_t, TestRecord> records_;
  std::set<uint32_t> allocated_records_;
  std::set<int64_t> used_clusters_;
};

// One run with a one-byte length and a one-byte signed offset, so count must stay under 256 and
// first under 128, which holds for every cluster these tests name.
std::vector<uint8_t> Runs(int64_t first, int64_t count) {
  return RunList({EncodeRun(count, first, 1, 1)});
}

class NtfsScanTest : public ::testing::Test {
 protected:
  // The scan works on global state (front end, stop flag, folder filter, settings, catalogue,
  // drive table), so each test starts with an empty catalogue and a single NTFS drive 'c' selected
  // as the current drive.
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    StopRequested = false;
    FolderFilter.reset();
    Settings.zf = false;
    ResetCatalogue();
    Drives.assign(1, DriveInfo{});
    Drives[0].Letter = 'c';
    Drives[0].FsType = NtfsRecord;
    CurrentDrive = 0;
  }
  // Clears the same globals so a later test does not inherit this one's front end, filter, entries
  // or drives.
  void TearDown() override {
    InstallFrontEnd(nullptr);
    FolderFilter.reset();
    Settings.zf = false;
    ResetCatalogue();
    Drives.clear();
  }

  // As the tests below expect, this returns 1 once the volume reads as NTFS, even when the scan
  // then stops on an error, and 0 when it does not.
  int32_t Scan(const VolumeBuilder& builder) {
    return ScanNtfsVolumeWith(nullptr, MemoryDeviceOpener(builder.Image()));
  }
  // Linear search by record number; nullptr means the record did not become an entry.
  const FileInfo* Entry(int32_t record_number) const {
    for (int32_t i = 0; i < CatalogueCount; ++i) {
      if (Catalogue[i].RecordNo == record_number)
        return &Catalogue[i];
    }
    return nullptr;
  }

  RecordingFrontEnd front_end_;
};

TEST_F(NtfsScanTest, StatusIsTheShareOfFreeClusters) {
  VolumeBuilder builder;
  builder.DeletedFile(16, 5, u"all free.bin", kJanuaryFirst, Runs(30, 4), 4, 4 * kClusterBytes);
  builder.DeletedFile(17, 5, u"half used.bin", kJanuaryFirst, Runs(40, 4), 4, 4 * kClusterBytes);
  builder.UseClusters(42, 2);
  builder.DeletedFile(18, 5, u"all used.bin", kJanuaryFirst, Runs(50, 2), 2, 2 * kClusterBytes);
  builder.UseClusters(50, 2);
  ASSERT_EQ(Scan(builder), 1);

  struct Case {
    int32_t record;
    int8_t status;
    int64_t meta_cluster;
  };
  // MetaCluster is expected to be the run's first cluster for the two rated files and 0 for record
  // 18, whose clusters are all in use.
  for (const Case& c : {Case{16, 100, 30}, Case{17, 50, 40}, Case{18, 0, 0}}) {
    SCOPED_TRACE(c.record);
    const FileInfo* entry = Entry(c.record);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Status, c.status);
    EXPECT_EQ(entry->MetaCluster, c.meta_cluster);
    EXPECT_EQ(entry->Kind, NtfsRecord);
    EXPECT_EQ(entry->DriveLetter, 'c');
    EXPECT_FALSE(entry->Exists);
    EXPECT_EQ(entry->ParentId, 5);
    EXPECT_EQ(entry->Path.view(), "C:\\");
  }
  EXPECT_EQ(Entry(16)->Name.view(), "all free.bin");
  EXPECT_EQ(Entry(16)->Size, 4 * kClusterBytes);
  // 2020-01-01 00:00:00 UTC is day 43831 of the date-time scale.
  EXPECT_DOUBLE_EQ(Entry(16)->Created, UtcToLocal(43831.0));
  // Modified is created plus kNtfsDay, so one date-time day later: 43832.
  EXPECT_DOUBLE_EQ(Entry(16)->Modified, UtcToLocal(43832.0));
  // The scan logs "Analyzing..." on its way through.
  const auto texts = front_end_.LogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Analyzing..."), texts.end());
}

TEST_F(NtfsScanTest, NewerDeletedFileKeepsSharedClusters) {
  VolumeBuilder builder;
  // Clusters 42 and 43 are named by both; the newer file (record 17) keeps them.
  builder.DeletedFile(16, 5, u"older.bin", kJanuaryFirst, Runs(40, 4), 4, 4 * kClusterBytes);
  builder.DeletedFile(17, 5, u"newer.bin", kJanuaryFirst + kNtfsDay, Runs(42, 4), 4,
                      4 * kClusterBytes);
  ASSERT_EQ(Scan(builder), 1);
  // The older file covers 40..43 and the newer one 42..45; the newer keeps 42 and 43, leaving the
  // older 2 of 4 = 50 while the newer keeps all four clusters.
  EXPECT_EQ(Entry(16)->Status, 50);
  EXPECT_EQ(Entry(17)->Status, 100);
}

TEST_F(NtfsScanTest, RunPastTheVolumeClaimsNothingAndRatesItsOwnRecordOverwritten) {
  // A damaged newer record whose run starts among the older files' clusters but names far more
  // clusters than the volume has, or starts past its end: the older files stay intact.
  constexpr int64_t kHuge = int64_t{1} << 31;
  struct Case {
    const char* what;
    std::vector<uint8_t> runs;
    int64_t clusters;
  };
  // kHuge is 2^31 clusters, far past the 64-cluster volume. Run offsets after the first are
  // relative to the previous run, so in the second case the big run starts at 30 + 10 = 40 and
  // would cover both older files; the third case uses a two-byte offset to start at cluster 1000.
  const Case cases[] = {
      {"2^31 clusters from cluster 30", RunList({EncodeRun(kHuge, 30, 4, 1)}), kHuge},
      {"4 clusters then 2^31 more", RunList({EncodeRun(4, 30, 1, 1), EncodeRun(kHuge, 10, 4, 1)}),
       4 + kHuge},
      {"starts past the end", RunList({EncodeRun(4, 1000, 1, 2)}), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, so each case clears the catalogue itself.
    ResetCatalogue();
    VolumeBuilder builder;
    builder.DeletedFile(16, 5, u"first.bin", kJanuaryFirst, Runs(40, 4), 4, 4 * kClusterBytes);
    builder.DeletedFile(17, 5, u"second.bin", kJanuaryFirst, Runs(50, 4), 4, 4 * kClusterBytes);
    builder.DeletedFile(18, 5, u"damaged.bin", kJanuaryFirst + kNtfsDay, c.runs, c.clusters,
                        c.clusters * kClusterBytes);
    ASSERT_EQ(Scan(builder), 1);
    ASSERT_NE(Entry(18), nullptr);
    // Records 16 (40..43) and 17 (50..53) stay at 100 in all three cases, so the damaged run
    // claimed none of their clusters.
    EXPECT_EQ(Entry(16)->Status, 100);
    EXPECT_EQ(Entry(17)->Status, 100);
    EXPECT_EQ(Entry(18)->Status, kStatusOverwritten);
  }
}

// Reading each claim as first cluster, count, record number and time, the sort puts the three
// time-200 claims ahead of the time-100 one.
TEST_F(NtfsScanTest, ClaimsAreOrderedNewestFirstAndTheFirstContainingClaimDecides) {
  NtfsClaimList claims;
  claims.Append({10, 4, 1, 100.0});
  claims.Append({12, 2, 2, 200.0});
  claims.Append({12, 6, 3, 200.0});
  claims.Append({11, 1, 4, 200.0});
  claims.Sort();
  std::vector<int32_t> order;
  for (const NtfsClaim& claim : claims.Claims())
    order.push_back(claim.RecordNo);
  EXPECT_EQ(order, (std::vector<int32_t>{4, 3, 2, 1}));
  // Cluster 12 lies in the claims of records 3 and 2, and record 3's claim comes first in the
  // sorted order, so record 3 owns it.
  EXPECT_TRUE(claims.ClusterOwnedBy(3, 12));
  EXPECT_TRUE(claims.ClusterOwnedBy(3, 13));  // through the remembered claim
  // Record 3's claim of six clusters from 12 contains 13 and comes before record 1's, so record 1
  // does not own 13.
  EXPECT_FALSE(claims.ClusterOwnedBy(1, 13));
  EXPECT_TRUE(claims.ClusterOwnedBy(1, 10));
  EXPECT_TRUE(claims.ClusterOwnedBy(4, 11));
  EXPECT_TRUE(claims.ClusterOwnedBy(9, 99));  // no claim: owned
}

TEST_F(NtfsScanTest, DataInExtensionRecordsIsSizedAndRatedThroughTheAttributeList) {
  VolumeBuilder builder;
  // The list keeps $STANDARD_INFORMATION in record 16 itself and splits $DATA: VCNs from 0 in
  // record 24, VCNs from 2 in record 25.
  std::vector<uint8_t> list = AttributeListEntry(0x10, 0, 16);
  for (const auto& entry : {AttributeListEntry(0x80, 0, 24), AttributeListEntry(0x80, 2, 25)})
    list.insert(list.end(), entry.begin(), entry.end());
  builder.Record(16, 0)
      .Resident(0x10, StandardInformation(kJanuaryFirst, kJanuaryFirst))
      .Resident(0x20, list)
      .Resident(0x30, FileNameValue(5, u"split.bin", kWin32));
  // The VCN-0 extent carries the sizes (16384 allocated, 15000 data), the VCN-2 extent leaves both
  // at zero, and the entry's size of 15000 is taken from the first.
  builder.Record(24, 0).Base(16).NonResident(0x80, 0, 1, Runs(30, 2), 4 * kClusterBytes, 15000);
  builder.Record(25, 0).Base(16).NonResident(0x80, 2, 3, Runs(40, 2), 0, 0);
  builder.UseClusters(40, 1);
  // A newer deleted file claims cluster 31.
  builder.DeletedFile(17, 5, u"newer.bin", kJanuaryFirst + kNtfsDay, Runs(31, 1), 1, 100);
  ASSERT_EQ(Scan(builder), 1);
  const FileInfo* entry = Entry(16);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Size, 15000);
  // Clusters 30, 31, 40, 41: 40 is in use, 31 belongs to the newer file.
  EXPECT_EQ(entry->Status, 50);
  // MetaCluster is 30, the first cluster of the VCN-0 extent, although that extent lives in an
  // extension record.
  EXPECT_EQ(entry->MetaCluster, 30);
  EXPECT_EQ(Entry(17)->Status, 100);
}

TEST_F(NtfsScanTest, BaseRecordExtentAndExtensionExtentsAreRatedTogether) {
  VolumeBuilder builder;
  // The usual layout: VCNs 0-1 in the base record, VCNs 2-3 in extension record 26, whose
  // first cluster is in use again.
  std::vector<uint8_t> list = AttributeListEntry(0x80, 0, 18);
  const std::vector<uint8_t> extension_entry = AttributeListEntry(0x80, 2, 26);
  list.insert(list.end(), extension_entry.begin(), extension_entry.end());
  // Record 18 holds VCNs 0..1 (clusters 50, 51) itself while its data size needs four clusters;
  // extension record 26 supplies VCNs 2..3 at clusters 60 and 61.
  builder.DeletedFile(18, 5, u"listed.bin", kJanuaryFirst, Runs(50, 2), 2, 4 * kClusterBytes)
      .Resident(0x20, list);
  builder.Record(26, 0).Base(18).NonResident(0x80, 2, 3, Runs(60, 2), 0, 0);
  builder.UseClusters(60, 1);
  // The same file after its list lost the extension's entry: VCNs 2-3 are nowhere.
  builder.DeletedFile(19, 5, u"lost extent.bin", kJanuaryFirst, Runs(40, 2), 2, 4 * kClusterBytes)
      .Resident(0x20, AttributeListEntry(0x80, 0, 19));
  ASSERT_EQ(Scan(builder), 1);
  ASSERT_NE(Entry(18), nullptr);
  ASSERT_NE(Entry(19), nullptr);
  // Record 18: 50, 51 and 61 free and 60 in use gives 3 of 4 = 75. Record 19: only 40 and 41 found
  // of the four clusters its data size needs gives 2 of 4 = 50.
  EXPECT_EQ(Entry(18)->Status, 75);
  EXPECT_EQ(Entry(19)->Status, 50);
}

TEST_F(NtfsScanTest, UnloadableMftIsShownInAnErrorBox) {
  VolumeBuilder builder;
  // The image is built first and then damaged, so the boot sector still reads as NTFS and the scan
  // returns 1, yet it makes no entry and ends on an error dialog.
  std::string image = builder.Image();
  image[kMftCluster * kClusterBytes] = 'X';  // record 0 loses its signature
  EXPECT_EQ(ScanNtfsVolumeWith(nullptr, MemoryDeviceOpener(image)), 1);
  EXPECT_EQ(CatalogueCount, 0);
  ASSERT_FALSE(front_end_.lines.empty());
  EXPECT_EQ(front_end_.lines.back().text, "Cannot load MFT");
  EXPECT_EQ(front_end_.lines.back().dialog_kind, kDialogError);
}

TEST_F(NtfsScanTest, ZeroSizedFileIsKeptOnlyWithZf) {
  for (bool zf : {false, true}) {
    SCOPED_TRACE(zf);
    ResetCatalogue();
    // The folder table lives on the drive, so FolderCount is cleared with the catalogue before
    // each case.
    Drives[0].FolderCount = 0;
    Settings.zf = zf;
    VolumeBuilder builder;
    // Data size 0 over two free clusters: dropped without zf, kept with size 0 and status 100 with
    // it.
    builder.DeletedFile(16, 5, u"zero.bin", kJanuaryFirst, Runs(30, 2), 2, 0);
    ASSERT_EQ(Scan(builder), 1);
    if (!zf) {
      EXPECT_EQ(Entry(16), nullptr);
      continue;
    }
    ASSERT_NE(Entry(16), nullptr);
    EXPECT_EQ(Entry(16)->Size, 0);
    EXPECT_EQ(Entry(16)->Status, 100);
  }
}

// A resident $DATA of 123 bytes: the size is the value length, and the status is 100 with no
// clusters to check.
TEST_F(NtfsScanTest, ResidentFileIsIntactWithItsValueLength) {
  VolumeBuilder builder;
  builder.Record(16, 0)
      .Resident(0x10, StandardInformation(kJanuaryFirst, kJanuaryFirst))
      .Resident(0x30, FileNameValue(5, u"small.txt", kWin32))
      .Resident(0x80, std::vector<uint8_t>(123, 'x'));
  ASSERT_EQ(Scan(builder), 1);
  ASSERT_NE(Entry(16), nullptr);
  EXPECT_EQ(Entry(16)->Size, 123);
  EXPECT_EQ(Entry(16)->Status, 100);
  EXPECT_FALSE(Entry(16)->NonResident);
}

TEST_F(NtfsScanTest, RecordWithoutStandardInformationIsKeptWithTimesNow) {
  VolumeBuilder builder;
  builder.Record(16, 0)
      .Resident(0x30, FileNameValue(5, u"no times.bin", kWin32))
      .NonResident(0x80, 0, 1, Runs(30, 2), 2 * kClusterBytes, 2 * kClusterBytes);
  // The current time as a date-time: Unix seconds / 86400 + 25569, the day number of 1970-01-01,
  // the scale Created uses.
  const double before = UtcToLocal(
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() /
          86400.0 +
      25569.0);
  ASSERT_EQ(Scan(builder), 1);
  const FileInfo* entry = Entry(16);
  ASSERT_NE(entry, nullptr);
  // Without $STANDARD_INFORMATION the entry keeps size 0 and status 0, although $DATA names two
  // free clusters.
  EXPECT_EQ(entry->Size, 0);
  EXPECT_EQ(entry->Status, 0);
  // Created must lie within an hour (1/24 day) of the time taken just before the scan.
  EXPECT_NEAR(entry->Created, before, 1.0 / 24);
  EXPECT_EQ(entry->Created, entry->Modified);
}

TEST_F(NtfsScanTest, NameIsChosenByLowestNamespace) {
  VolumeBuilder builder;
  builder.Record(16, 0)
      .Resident(0x10, StandardInformation(kJanuaryFirst, kJanuaryFirst))
      .Resident(0x30, FileNameValue(5, u"LONGNA~1.TXT", kDos))
      .Resident(0x30, FileNameValue(5, u"Long name.txt", kWin32))
      .Resident(0x80, std::vector<uint8_t>(10, 'x'));
  // A directory, a record in use and a record allocated in the MFT bitmap are passed over.
  builder.Directory(17, 5, u"gone dir", kWin32, false);
  // Flags 1 mark record 18 as in use.
  builder.Record(18, 1)
      .Resident(0x10, StandardInformation(kJanuaryFirst, kJanuaryFirst))
      .Resident(0x30, FileNameValue(5, u"live.txt", kWin32))
      .Resident(0x80, std::vector<uint8_t>(10, 'x'));
  // Record 19 has only a name of three spaces and no other attribute; the count of one below shows
  // it makes no entry either.
  builder.Record(19, 0).Resident(0x30, FileNameValue(5, u"   ", kWin32));
  ASSERT_EQ(Scan(builder), 1);
  // Of records 16..19 only record 16 becomes an entry, under its Win32 name.
  ASSERT_EQ(CatalogueCount, 1);
  EXPECT_EQ(Catalogue[0].Name.view(), "Long name.txt");
}

TEST_F(NtfsScanTest, FolderPathsComeFromParentRecords) {
  VolumeBuilder builder;
  // Record 30 goes through the deleted "Old" (21) and the live "Docs" (20) to the root; 31's
  // parent 22 now holds a file and 33's parent 40 cannot be read, so each gets a lost folder
  // "Deleted <n>" under the root.
  builder.Directory(20, 5, u"Docs", kWin32AndDos, true);
  builder.Directory(21, 20, u"Old", kWin32, false);  // a deleted directory keeps its name
  builder.DeletedFile(30, 21, u"a.bin", kJanuaryFirst, Runs(30, 1), 1, 100);
  // Record 22 was the parent directory but now holds a file.
  builder.DeletedFile(22, 5, u"reuser.bin", kJanuaryFirst, Runs(31, 1), 1, 100);
  builder.DeletedFile(31, 22, u"orphan.bin", kJanuaryFirst, Runs(32, 1), 1, 100);
  builder.Directory(23, 5, u"RECYCLER", kWin32, true);
  builder.DeletedFile(32, 23, u"Dc1.txt", kJanuaryFirst, Runs(33, 1), 1, 100);
  // Record 40 was never written: the parent cannot be read, so it is a lost folder too.
  builder.DeletedFile(33, 40, u"lost.bin", kJanuaryFirst, Runs(34, 1), 1, 100);
  ASSERT_EQ(Scan(builder), 1);
  EXPECT_EQ(Entry(30)->Path.view(), "C:\\Docs\\Old\\");
  EXPECT_EQ(Entry(31)->Path.view(), "C:\\Deleted 22\\");
  EXPECT_EQ(Entry(32)->Path.view(), "C:\\RECYCLER\\");
  EXPECT_EQ(Entry(33)->Path.view(), "C:\\Deleted 40\\");
  // The lost folder keeps the parent's record number as its id, here 40.
  EXPECT_EQ(Entry(33)->ParentId, 40);

  const DriveInfo& drive = Drives[0];
  const FolderInfo* old = FindDriveFolder(drive, 21);
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(old->Deleted);
  EXPECT_EQ(old->ParentId, 20);
  const FolderInfo* docs = FindDriveFolder(drive, 20);
  ASSERT_NE(docs, nullptr);
  EXPECT_FALSE(docs->Deleted);
  // Each lost folder hangs off the root (5) and counts as deleted.
  for (int32_t lost : {22, 40}) {
    const FolderInfo* folder = FindDriveFolder(drive, lost);
    ASSERT_NE(folder, nullptr) << lost;
    EXPECT_EQ(folder->Name, "Deleted " + std::to_string(lost));
    EXPECT_EQ(folder->ParentId, 5);
    EXPECT_TRUE(folder->Deleted);
  }
  // The RECYCLER folder is flagged as the recycle bin, and Docs is not.
  EXPECT_TRUE(FindDriveFolder(drive, 23)->IsRecycleBin);
  EXPECT_FALSE(docs->IsRecycleBin);
}

TEST_F(NtfsScanTest, ParentWhoseSequenceNumberMovedOnIsAnotherFolder) {
  VolumeBuilder builder;
  // Record 20 was a folder at sequence 1 and now holds the live folder "New" at sequence 3.
  builder.Record(20, 3)
      .Sequence(3)
      .Resident(0x10, StandardInformation(kJanuaryFirst, kJanuaryFirst))
      .Resident(0x30, FileNameValue(5, u"New", kWin32));
  // Record 20 sits at sequence 3 as a live directory, while file 30 still names it with the
  // default sequence 1.
  builder.DeletedFile(30, 20, u"from old.bin", kJanuaryFirst, Runs(30, 1), 1, 100);
  builder.Record(31, 0)
      .Resident(0x10, StandardInformation(kJanuaryFirst, kJanuaryFirst))
      .Resident(0x30, FileNameValue(20, u"from new.bin", kWin32, 3))
      .Resident(0x80, std::vector<uint8_t>(10, 'x'));
  // A deleted folder: NTFS raised its sequence number (1 -> 2) when it freed the record, and the
  // files deleted with it still name it by the old number.
  builder.Record(21, 2)
      .Sequence(2)
      .Resident(0x10, StandardInformation(kJanuaryFirst, kJanuaryFirst))
      .Resident(0x30, FileNameValue(5, u"Gone", kWin32));
  builder.DeletedFile(32, 21, u"in gone.bin", kJanuaryFirst, Runs(32, 1), 1, 100);
  ASSERT_EQ(Scan(builder), 1);

  // Sequence 1 against 3 does not match, so file 30 gets a lost folder whose id is the negated
  // record number, -20, which leaves id 20 to the live "New".
  EXPECT_EQ(Entry(30)->Path.view(), "C:\\Deleted 20\\");
  EXPECT_EQ(Entry(30)->ParentId, -20);
  EXPECT_EQ(Entry(31)->Path.view(), "C:\\New\\");
  EXPECT_EQ(Entry(31)->ParentId, 20);
  // A deleted directory at sequence 2 still matches a reference with sequence 1, so file 32 lands
  // in "Gone" with ParentId 21.
  EXPECT_EQ(Entry(32)->Path.view(), "C:\\Gone\\");
  EXPECT_EQ(Entry(32)->ParentId, 21);
  const FolderInfo* lost = FindDriveFolder(Drives[0], -20);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->Name, "Deleted 20");
  EXPECT_EQ(lost->ParentId, 5);
  EXPECT_EQ(FindDriveFolder(Drives[0], 20)->Name, "New");
}

TEST_F(NtfsScanTest, ChainsOfAnyDepthAreWholeAndLoopsEndThem) {
  VolumeBuilder builder;
  // Directories 20 (under the root) .. 49, each inside the one before: 30 levels.
  for (uint32_t n = 20; n <= 49; ++n)
    builder.Directory(n, n == 20 ? 5 : n - 1, u"d" + std::u16string(1, u'A' + (n - 20)), kWin32,
                      true);
  builder.DeletedFile(50, 49, u"deep.bin", kJanuaryFirst, Runs(30, 1), 1, 100);
  // 60 and 61 name each other as parent.
  builder.Directory(60, 61, u"x", kWin32, true);
  builder.Directory(61, 60, u"y", kWin32, true);
  // From 60 the walk reaches 61 and then 60 again; the loop is cut there, so the path is C:\y\x\,
  // folder 61 is hung under the root and 60 keeps 61 as its parent.
  builder.DeletedFile(51, 60, u"looped.bin", kJanuaryFirst, Runs(31, 1), 1, 100);
  ASSERT_EQ(Scan(builder), 1);
  // Built from the same characters as the directory names, one "d<char>\" per level for the 30
  // levels.
  std::string expected = "C:\\";
  for (uint32_t n = 20; n <= 49; ++n)
    expected += "d" + std::string(1, static_cast<char>('A' + (n - 20))) + "\\";
  EXPECT_EQ(Entry(50)->Path.view(), expected);
  EXPECT_EQ(Entry(51)->Path.view(), "C:\\y\\x\\");
  EXPECT_EQ(FindDriveFolder(Drives[0], 61)->ParentId, 5);
  EXPECT_EQ(FindDriveFolder(Drives[0], 60)->ParentId, 61);
}

// The EFS flag (0x4000 in the file attributes of $STANDARD_INFORMATION): the clusters hold
// ciphertext, so the entry is marked encrypted instead of rated by its clusters.
TEST_F(NtfsScanTest, EncryptedFilesAreMarkedFromTheirFileAttributes) {
  VolumeBuilder builder;
  std::vector<uint8_t> encrypted = StandardInformation(kJanuaryFirst, kJanuaryFirst);
  // File attributes at 0x20: 0x4020 sets the EFS bit plus 0x20; record 17 gets only 0x20 and is
  // rated by its clusters at 100.
  PutLe(encrypted, 0x20, 0x4000 | 0x20, 4);
  builder.Record(16, 0)
      .Resident(0x10, encrypted)
      .Resident(0x30, FileNameValue(5, u"secret.docx", kWin32))
      .NonResident(0x80, 0, 0, Runs(30, 1), kClusterBytes, 100);
  std::vector<uint8_t> archived = StandardInformation(kJanuaryFirst, kJanuaryFirst);
  PutLe(archived, 0x20, 0x20, 4);
  builder.Record(17, 0)
      .Resident(0x10, archived)
      .Resident(0x30, FileNameValue(5, u"plain.txt", kWin32))
      .NonResident(0x80, 0, 0, Runs(31, 1), kClusterBytes, 100);
  ASSERT_EQ(Scan(builder), 1);
  ASSERT_NE(Entry(16), nullptr);
  EXPECT_TRUE(Entry(16)->Encrypted);
  EXPECT_EQ(Entry(16)->Status, kStatusEncrypted);
  EXPECT_FALSE(Entry(17)->Encrypted);
  EXPECT_EQ(Entry(17)->Status, 100);
}

TEST_F(NtfsScanTest, FolderFilterKeepsFilesUnderItsFolders) {
  VolumeBuilder builder;
  builder.Directory(20, 5, u"Keep", kWin32, true);
  builder.Directory(21, 5, u"Other", kWin32, true);
  builder.DeletedFile(30, 20, u"in.bin", kJanuaryFirst, Runs(30, 1), 1, 100);
  builder.DeletedFile(31, 21, u"out.bin", kJanuaryFirst, Runs(31, 1), 1, 100);
  FolderFilter = std::vector<std::string>{"c:\\keep\\"};
  ASSERT_EQ(Scan(builder), 1);
  EXPECT_NE(Entry(30), nullptr);
  EXPECT_EQ(Entry(31), nullptr);
  EXPECT_TRUE(PassesFolderFilter("C:\\KEEP\\sub\\"));
  EXPECT_FALSE(PassesFolderFilter("C:\\Kee\\"));
}

TEST_F(NtfsScanTest, MissingBitmapsEndTheScanWithALogLine) {
  // Each case leaves out one of the two bitmaps and names the log line expected for it.
  struct Case {
    bool mft_bitmap;
    bool volume_bitmap;
    std::string line;
  };
  for (const Case& c : {Case{false, true, "Error in MFT AttributeBitmap"},
                        Case{true, false, "Cannot read $Bitmap"}}) {
    SCOPED_TRACE(c.line);
    // Lines are cleared for each case so the search finds only this case's line; the scan still
    // returns 1 but makes no entries.
    front_end_.lines.clear();
    VolumeBuilder builder;
    builder.with_mft_bitmap = c.mft_bitmap;
    builder.with_volume_bitmap = c.volume_bitmap;
    builder.DeletedFile(16, 5, u"a.bin", kJanuaryFirst, Runs(30, 1), 1, 100);
    ASSERT_EQ(Scan(builder), 1);
    EXPECT_EQ(CatalogueCount, 0);
    const auto texts = front_end_.LogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.line), texts.end());
  }
}

TEST_F(NtfsScanTest, VolumeThatIsNotNtfsIsNotScanned) {
  // 64 KiB of zeros hold no NTFS boot sector, so the scan returns 0 and adds nothing.
  std::string image(64 * 1024, '\0');
  EXPECT_EQ(ScanNtfsVolumeWith(nullptr, MemoryDeviceOpener(image)), 0);
  EXPECT_EQ(CatalogueCount, 0);
}

// 116 444 736 000 000 000 ticks is the Unix epoch; the extra 9 000 000 ticks are 0.9 s, which the
// truncation drops.
TEST(NtfsTime, ConvertsToWholeSeconds) {
  // 1970-01-01 00:00:00.9 UTC truncates to day 25569.
  EXPECT_DOUBLE_EQ(NtfsTimeToDateTime(116'444'736'009'000'000), UtcToLocal(25569.0));
  // 36 000 000 000 ticks are 3600 s, so the result is day 43831 plus 1/24.
  EXPECT_DOUBLE_EQ(NtfsTimeToDateTime(kJanuaryFirst + 36'000'000'000),
                   UtcToLocal(43831.0 + 1.0 / 24));
  // A record that holds no time is a missing date, not 1601-01-01.
  EXPECT_TRUE(IsMissingDate(NtfsTimeToDateTime(0)));
}

}  // namespace
}  // namespace kestory
