// The swept NTFS record detector over crafted chunks: which records become entries, with which
// name, parent, size and status; what goes to the folder table, the extension records and the
// MFT sightings; and damaged records that must be passed over.
#include <gtest/gtest.h>

#include "catalogue/drive_folders.h"
#include "sweep/ntfs_record_detector.h"
#include "sweep/swept_ntfs_entry.h"
#include "sweep/swept_ntfs_folders.h"
#include "sweep_test_images.h"
#include "swept_ntfs_test_records.h"

namespace kestory {
namespace {

using testing::AttributeListEntry;
using testing::EncodeRun;
using testing::FileNameValue;
using testing::NamedRecord;
using testing::PutLe;
using testing::Reference;
using testing::RunList;
using testing::StandardInformation;
using testing::TestRecord;

// Each swept chunk is 64 KiB, and every record a test places must fit inside it: the copy in
// SweepChunk does not check the offset against the chunk's end.
constexpr size_t kChunkBytes = 64 * 1024;

// Each test works on the SweptDriveTest drive and its context_, so entries land in Catalogue and
// folders, extension records and MFT sightings land on Drive().
class NtfsRecordDetectorTest : public testing::SweptDriveTest {
 protected:
  // Sweeps one chunk at a sector holding the records at their byte offsets.
  void SweepChunk(const std::vector<std::pair<size_t, TestRecord>>& records,
                  int64_t chunk_sector = 0) {
    // The chunk is zero-filled, so only the records placed in it carry data.
    std::vector<uint8_t> chunk(kChunkBytes, 0);
    for (const auto& [offset, record] : records) {
      // Records go into the chunk in their on-disk form; the extension-record test compares a kept
      // record with InMemory() instead.
      const std::vector<uint8_t> disk = record.OnDisk();
      std::copy(disk.begin(), disk.end(), chunk.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // ChunkSector must be set before detection because entry positions are counted from it: a
    // record at byte 2048 of a chunk at sector 128 gets SweepSector 128 + 2048 / 512 = 132.
    context_.ChunkSector = chunk_sector;
    DetectNtfsRecords(chunk, context_);
  }
  // Finishing runs only after the detector has filled the catalogue; the in-use test reads Status
  // and Path only after this call.
  void Finish() {
    // Missing folders are added before any entry is finished, and finishing covers entries from
    // context_.FirstEntry up to CatalogueCount.
    AddMissingFolders(Drive());
    for (int32_t i = context_.FirstEntry; i < CatalogueCount; ++i)
      FinishSweptNtfsEntry(Catalogue[i], context_);
  }
  // The volume now on the area: a boot sector naming the $MFT at cluster 4, whose record 0 maps
  // records 0-31 to clusters 4-11 and records 32-47 to clusters 100-103.
  void PutCurrentVolume() {
    // The boot sector's total counts 512-byte sectors, so the volume's whole byte size divided by
    // 512.
    testing::NtfsBoot boot;
    boot.total = static_cast<uint64_t>(kVolumeBytes / 512);
    const std::string sector = testing::MakeNtfsBoot(boot);
    Put(0, std::vector<uint8_t>(sector.begin(), sector.end()));
    TestRecord mft = NamedRecord(0, u"$MFT", testing::kFileInUse);
    // The two runs give 8 + 4 = 12 clusters, covering VCN 0 to 11. The second run's 96 is relative
    // to the first run's start at 4, giving cluster 100. Sizes are 12 × 4096 = 49152 bytes, which
    // is 48 records of 1024.
    mft.NonResident(0x80, 0, 11, RunList({EncodeRun(8, 4, 1, 1), EncodeRun(4, 96, 1, 1)}), 49152,
                    49152);
    // Cluster 4 at 4096 bytes a cluster, where the boot sector puts the $MFT.
    Put(4 * 4096, mft.OnDisk());
  }
  const FileInfo* EntryNamed(const std::string& name) {
    for (int32_t i = 0; i < CatalogueCount; ++i) {
      if (std::string(Catalogue[i].Name.view()) == name)
        return &Catalogue[i];
    }
    return nullptr;
  }
};

// A resident $DATA of `bytes` bytes.
std::vector<uint8_t> Bytes(size_t count, uint8_t fill = 'a') {
  return std::vector<uint8_t>(count, fill);
}

// One name-choice case: a label, the $FILE_NAME values to write, the parent reference they carry,
// and the expected entry name and ParentId.
struct NameCase {
  const char* what;
  std::vector<std::pair<uint8_t, std::u16string>> names;  // namespace, name, in record order
  uint64_t parent;
  const char* name;
  int32_t parent_id;
};

// In NTFS, namespace 1 is Win32, 2 DOS, 3 Win32 and DOS, and 0 POSIX. For parents, 3 and 23 with
// sequence 0 become 5, while 3 with sequence 3 and 24 with sequence 0 are kept. A record number of
// 2^40 also becomes 5, and a sequence with its top bit set still keeps parent 40.
TEST_F(NtfsRecordDetectorTest, ChoosesTheWin32NameThenDosThenPosixAndMapsSystemParentsToRoot) {
  const std::vector<NameCase> cases = {
      {"Win32 after DOS",
       {{2, u"LONGNA~1.TXT"}, {1, u"Long name.txt"}},
       Reference(40, 2),
       "Long name.txt",
       40},
      {"Win32 and DOS in one",
       {{0, u"posix.txt"}, {3, u"both.txt"}},
       Reference(40, 2),
       "both.txt",
       40},
      {"DOS before POSIX", {{0, u"posix.txt"}, {2, u"DOS.TXT"}}, Reference(40, 2), "DOS.TXT", 40},
      {"POSIX only", {{0, u"posix.txt"}}, Reference(40, 2), "posix.txt", 40},
      {"parent 3 without sequence", {{1, u"a.txt"}}, Reference(3, 0), "a.txt", 5},
      {"parent 3 with sequence 3", {{1, u"a.txt"}}, Reference(3, 3), "a.txt", 3},
      {"parent 23 without sequence", {{1, u"a.txt"}}, Reference(23, 0), "a.txt", 5},
      {"parent 24 without sequence", {{1, u"a.txt"}}, Reference(24, 0), "a.txt", 24},
      {"sequence with its top bit set", {{1, u"a.txt"}}, Reference(40, 0x8001), "a.txt", 40},
      {"record number beyond 31 bits",
       {{1, u"a.txt"}},
       Reference(uint64_t{1} << 40, 1),
       "a.txt",
       5},
  };
  // Pre-incremented, so each case writes a new record number starting at 101.
  uint32_t number = 100;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCatalogue();
    // Earlier sightings are cleared, so no case's record is taken as already met.
    context_.SeenRecords.clear();
    TestRecord record(1024, ++number, testing::kDeletedFile);
    // Type 0x10 is $STANDARD_INFORMATION, which carries the times; the next test shows a record
    // without it makes no entry.
    record.Resident(0x10, StandardInformation());
    for (const auto& [space, name] : c.names)
      record.Resident(0x30, FileNameValue(c.parent, name, space));
    // Ten bytes of resident $DATA, so the entry is not an empty file that would need zf.
    record.Resident(0x80, Bytes(10));
    SweepChunk({{0, record}});
    ASSERT_EQ(CatalogueCount, 1);
    EXPECT_EQ(std::string(Catalogue[0].Name.view()), c.name);
    EXPECT_EQ(Catalogue[0].ParentId, c.parent_id);
  }
}

// Only "$Data.txt" becomes an entry, which shows a leading $ alone does not drop a name. A record
// without times, record 16, and the listed system names make no entry, including the lower-case
// "$txflogcontainerX". The two directories go to the folder table instead.
TEST_F(NtfsRecordDetectorTest, SystemRecordsDirectoriesAndRecordsWithoutTimesMakeNoEntry) {
  TestRecord no_times(1024, 60, testing::kDeletedFile);
  no_times.Resident(0x30, FileNameValue(Reference(5, 5), u"untimed.txt", 1))
      .Resident(0x80, Bytes(5));
  TestRecord low_number = NamedRecord(16, u"sixteen.txt");
  low_number.Resident(0x80, Bytes(5));
  TestRecord folder = NamedRecord(70, u"Old folder", testing::kDeletedDirectory);
  // Record flags 0, yet it is taken as a folder: its $STANDARD_INFORMATION carries the 0x10
  // directory attribute.
  TestRecord folder_by_attributes(1024, 71, 0);
  folder_by_attributes.Resident(0x10, StandardInformation(0x10))
      .Resident(0x30, FileNameValue(Reference(70, 1), u"Inner", 1));
  std::vector<std::pair<size_t, TestRecord>> records = {
      {0, no_times}, {1024, low_number}, {2048, folder}, {3072, folder_by_attributes}};
  size_t offset = 4096;
  for (const std::u16string name :
       {u"$MFTMirr", u"$Extend", u".", u"$TxfLog.blf", u"$TxfLogContainer00000000000000000001",
        u"$txflogcontainerX"}) {
    // Record numbers follow the offsets: offset 4096 gives 100 + 4 = 104, and the sixth system
    // record gets 109.
    TestRecord system = NamedRecord(static_cast<uint32_t>(100 + offset / 1024), name);
    system.Resident(0x80, Bytes(5));
    records.emplace_back(offset, system);
    offset += 1024;
  }
  // Placed at offset 4096 + 6 × 1024 = 10240, after the six system records.
  TestRecord user = NamedRecord(200, u"$Data.txt");
  user.Resident(0x80, Bytes(5));
  records.emplace_back(offset, user);
  SweepChunk(records);

  ASSERT_EQ(CatalogueCount, 1);
  EXPECT_EQ(std::string(Catalogue[0].Name.view()), "$Data.txt");
  // The two folders are records 70 and 71, and 71 hangs under 70 through its $FILE_NAME parent.
  ASSERT_EQ(Drive().FolderCount, 2);
  const FolderInfo* old_folder = FindDriveFolder(Drive(), 70);
  ASSERT_NE(old_folder, nullptr);
  EXPECT_EQ(old_folder->Name, "Old folder");
  EXPECT_TRUE(old_folder->Deleted);
  EXPECT_EQ(old_folder->ParentId, 5);
  ASSERT_NE(FindDriveFolder(Drive(), 71), nullptr);
  EXPECT_EQ(FindDriveFolder(Drive(), 71)->ParentId, 70);
}

// The record sits 8192 bytes, or 16 sectors, into the chunk. Its sighting is still the chunk's
// sector 256, and it is counted once although the chunk is swept twice. Record 0 without
// $STANDARD_INFORMATION adds no sighting at 512, and no $MFT record becomes an entry.
TEST_F(NtfsRecordDetectorTest, TheMftRecordIsASightingOfItsChunkOnce) {
  TestRecord mft = NamedRecord(0, u"$MFT");
  mft.NonResident(0x80, 0, 15, RunList({EncodeRun(16, 4, 1, 1)}), 65536, 65536);
  SweepChunk({{1024 * 8, mft}}, 256);
  SweepChunk({{1024 * 8, mft}}, 256);
  TestRecord mft_without_times(1024, 0, testing::kFileInUse);
  mft_without_times.Resident(0x30, FileNameValue(Reference(5, 5), u"$MFT", 3));
  SweepChunk({{0, mft_without_times}}, 512);

  EXPECT_EQ(CatalogueCount, 0);
  EXPECT_EQ(Drive().Sweep.MftSightings, std::vector<int64_t>{256});
}

// One in-use case: whether the area holds the current volume, the record number written, the
// record's byte position on the area, and whether it should count as existing.
struct InUseCase {
  const char* what;
  bool current_volume;  // a valid boot sector and $MFT at the area's start
  uint32_t record_no;
  int64_t position;  // where the sweep meets the record
  bool existing;
};

// A record flagged in use is an existing file only where the current $MFT keeps that very record;
// anywhere else it is left from an earlier volume: lost, listed without dtex and not rated intact.
TEST_F(NtfsRecordDetectorTest, InUseRecordsExistOnlyWhereTheCurrentMftKeepsThem) {
  // Record 36 is four records past 32, which starts cluster 100, so it sits 4 × 1024 bytes into
  // cluster 100. The other positions follow suit: record 17's place holds record 33, and cluster
  // 104 lies past the 48 records the $MFT spans.
  const int64_t record_36 = 100 * 4096 + 4 * 1024;
  const std::vector<InUseCase> cases = {
      {"in the current MFT's second run", true, 36, record_36, true},
      {"in the current MFT's first run", true, 20, 4 * 4096 + 20 * 1024, true},
      {"a copy outside the MFT", true, 36, 2 * 1024 * 1024, false},
      {"a place the MFT gives another record", true, 33, 4 * 4096 + 17 * 1024, false},
      {"past the MFT's size", true, 50, 104 * 4096 + 2 * 1024, false},
      {"no file system on the area", false, 36, record_36, false},
  };
  for (const InUseCase& c : cases) {
    for (const bool dtex : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dtex ? ", dtex on" : ", dtex off"));
      // The area is wiped each time, so no boot sector or $MFT from an earlier case remains.
      std::fill(volume_.begin(), volume_.end(), 0);
      if (c.current_volume)
        PutCurrentVolume();
      ResetCatalogue();
      // Catalogue, first entry, sightings and Current are all reset, so each pass starts from the
      // same context state.
      context_.FirstEntry = 0;
      context_.SeenRecords.clear();
      context_.Current.reset();
      Settings.dtex = dtex;
      TestRecord live = NamedRecord(c.record_no, u"live.bin", testing::kFileInUse);
      // Data of 5000 bytes in two clusters starting at cluster 300, with 8192 bytes allocated.
      live.NonResident(0x80, 0, 1, RunList({EncodeRun(2, 300, 1, 2)}), 8192, 5000);
      // The position splits into a sector and a byte offset within it. Every position here is a
      // multiple of 512, for example 413696 gives sector 808 at offset 0.
      const int64_t chunk_sector = c.position / 512;
      SweepChunk({{static_cast<size_t>(c.position % 512), live}}, chunk_sector);
      // An existing file makes no entry unless dtex is on; lost records are listed either way.
      if (c.existing && !dtex) {
        EXPECT_EQ(CatalogueCount, 0);
        continue;
      }
      ASSERT_EQ(CatalogueCount, 1);
      EXPECT_EQ(Catalogue[0].Exists, c.existing);
      Finish();
      // Only a record the current $MFT keeps is rated excellent after finishing; lost ones stay
      // unknown. Both resolve to the drive root path.
      EXPECT_EQ(Catalogue[0].Status, c.existing ? kStatusExcellent : kStatusUnknown);
      EXPECT_EQ(std::string(Catalogue[0].Path.view()), "X:\\");
    }
  }
}

// One $DATA case: flags written into the attribute, resident or not, its run list and data size,
// then the expected status, encryption, size and first cluster.
struct DataCase {
  const char* what;
  uint16_t data_flags;
  bool resident;
  std::vector<uint8_t> runs;
  int64_t data_size;
  int8_t status;
  bool encrypted;
  int64_t size;
  int64_t meta_cluster;
};

TEST_F(NtfsRecordDetectorTest, StatusSizeAndFirstClusterFollowTheDataAttribute) {
  // Only the plain run and the oversized case report cluster 300. A sparse first run, a run past
  // the volume, and compressed or encrypted data give cluster 0. The size beyond the drive gives
  // size 0.
  const std::vector<DataCase> cases = {
      {"resident", 0, true, {}, 600, kStatusExcellent, false, 600, 0},
      {"plain", 0, false, RunList({EncodeRun(3, 300, 1, 2)}), 10000, kStatusUnknown, false, 10000,
       300},
      {"first run sparse", 0, false, RunList({EncodeRun(3, 0, 1, 0), EncodeRun(3, 300, 1, 2)}),
       20000, kStatusUnknown, false, 20000, 0},
      {"run past the volume", 0, false, RunList({EncodeRun(3, 0x7FFFFF, 1, 3)}), 10000,
       kStatusUnknown, false, 10000, 0},
      {"compressed", 0x0001, false, RunList({EncodeRun(16, 300, 1, 2)}), 65536, kStatusCompressed,
       false, 65536, 0},
      {"encrypted", 0x4000, false, RunList({EncodeRun(3, 300, 1, 2)}), 10000, kStatusEncrypted,
       true, 10000, 0},
      {"size beyond the drive", 0, false, RunList({EncodeRun(3, 300, 1, 2)}), int64_t{1} << 40,
       kStatusUnknown, false, 0, 300},
  };
  // zf is set for every case; entries of size zero are dropped without it, and the last case
  // expects Size 0.
  Settings.zf = true;
  uint32_t number = 100;
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCatalogue();
    TestRecord record = NamedRecord(++number, u"file.bin");
    if (c.resident) {
      record.Resident(0x80, Bytes(static_cast<size_t>(c.data_size)));
    } else {
      // VCN 0 to 2 with 12288 bytes allocated, which is three 4096-byte clusters.
      record.NonResident(0x80, 0, 2, c.runs, 12288, c.data_size);
    }
    if (c.data_flags != 0) {
      // The $DATA attribute is the third: after $STANDARD_INFORMATION and $FILE_NAME.
      std::vector<uint8_t>& bytes = record.Bytes();
      // Offset 0x14 holds the first attribute's offset. Only its low byte is read, so this relies
      // on the offset staying below 256.
      size_t offset = bytes[0x14];
      for (int skip = 0; skip < 2; ++skip)
        offset += bytes[offset + 4] | (bytes[offset + 5] << 8);
      // In the NTFS attribute header, flags sit at +0x0C: 0x0001 marks compressed and 0x4000
      // encrypted data.
      PutLe(bytes, offset + 0x0C, c.data_flags, 2);
    }
    SweepChunk({{0, record}});
    ASSERT_EQ(CatalogueCount, 1);
    const FileInfo& entry = Catalogue[0];
    EXPECT_EQ(entry.Status, c.status);
    EXPECT_EQ(entry.Encrypted, c.encrypted);
    EXPECT_EQ(entry.Size, c.size);
    EXPECT_EQ(entry.MetaCluster, c.meta_cluster);
    EXPECT_TRUE(entry.DataInBase);
    EXPECT_EQ(entry.Kind, SweptNtfsRecord);
    EXPECT_EQ(entry.RecordNo, static_cast<int32_t>(number));
  }
}

// A zero-byte resident $DATA. The second sweep clears SeenRecords first, since record 40 was
// already met in the first sweep.
TEST_F(NtfsRecordDetectorTest, EmptyFilesAreKeptOnlyWithZf) {
  TestRecord empty = NamedRecord(40, u"empty.txt");
  empty.Resident(0x80, {});
  SweepChunk({{0, empty}});
  EXPECT_EQ(CatalogueCount, 0);
  Settings.zf = true;
  context_.SeenRecords.clear();
  SweepChunk({{0, empty}});
  EXPECT_EQ(CatalogueCount, 1);
}

// Both copies carry record 40. The copy at sector 4096 is passed over, and the entry keeps the
// first copy's name and sector 128 + 2048 / 512 = 132.
TEST_F(NtfsRecordDetectorTest, ARecordNumberMetTwiceMakesOneEntryFromTheFirstPlace) {
  TestRecord first = NamedRecord(40, u"first.txt");
  first.Resident(0x80, Bytes(10));
  TestRecord older = NamedRecord(40, u"older copy.txt");
  older.Resident(0x80, Bytes(10));
  SweepChunk({{2048, first}}, 128);
  SweepChunk({{0, older}}, 4096);
  ASSERT_EQ(CatalogueCount, 1);
  EXPECT_EQ(std::string(Catalogue[0].Name.view()), "first.txt");
  EXPECT_EQ(Catalogue[0].SweepSector, 128 + 4);
  EXPECT_EQ(context_.HighestRecordNo, 40);
}

TEST_F(NtfsRecordDetectorTest, DataInExtensionRecordsIsFoundThroughTheAttributeListAndSized) {
  // Base record 40: its list names extension record 41 (VCN 0) and 42 (VCN 3).
  std::vector<uint8_t> list = AttributeListEntry(0x10, 0, 40);
  for (const auto& entry : {AttributeListEntry(0x80, 0, 41), AttributeListEntry(0x80, 3, 42)})
    list.insert(list.end(), entry.begin(), entry.end());
  // Each list entry is 0x20 bytes, and the file reference sits at +0x10 with its sequence in the
  // top two bytes at +0x16.
  PutLe(list, 0x20 + 0x16, 7, 2);  // sequence number 7 in the first $DATA entry's reference
  TestRecord base = NamedRecord(40, u"spread.bin");
  base.Resident(0x20, list);
  TestRecord first_extent(1024, 41, testing::kDeletedFile);
  first_extent.Base(40).NonResident(0x80, 0, 2, RunList({EncodeRun(3, 300, 1, 2)}), 24576, 20000);
  TestRecord second_extent(1024, 42, testing::kDeletedFile);
  second_extent.Base(40).NonResident(0x80, 3, 5, RunList({EncodeRun(3, 400, 1, 2)}), 0, 0);
  TestRecord other_base(1024, 43, testing::kDeletedFile);  // extension of another file
  // A base record number of 90 means this extent is not listed by record 40, yet it is still kept
  // among the extension records.
  other_base.Base(90).NonResident(0x80, 0, 0, RunList({EncodeRun(1, 500, 1, 2)}), 4096, 999);

  SweepChunk({{0, base}, {1024, first_extent}, {2048, second_extent}, {3072, other_base}});
  ASSERT_EQ(CatalogueCount, 1);
  const FileInfo& entry = Catalogue[0];
  EXPECT_FALSE(entry.DataInBase);
  ASSERT_NE(entry.DataExtents, nullptr);
  // The extents keep the full references from the list, so record 41 carries sequence 7 while
  // record 42 has sequence 0.
  EXPECT_EQ(*entry.DataExtents, (std::vector<int64_t>{static_cast<int64_t>(Reference(41, 7)), 42}));
  const std::vector<ExtensionRecord>& kept = Drive().Sweep.ExtensionRecords;
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].RecordNo, 41);
  EXPECT_EQ(kept[0].BaseRecordNo, 40);
  EXPECT_EQ(kept[0].DataSize, 20000);
  EXPECT_EQ(kept[0].Record, first_extent.InMemory());

  Finish();
  // Finishing takes the size from the VCN 0 extent, which reports 20000; the VCN 3 extent reports
  // 0.
  EXPECT_EQ(entry.Size, 20000);
}

TEST_F(NtfsRecordDetectorTest, ANonResidentAttributeListIsReadThroughTheSweepGeometry) {
  std::vector<uint8_t> list = AttributeListEntry(0x10, 0, 40);
  const std::vector<uint8_t> data_entry = AttributeListEntry(0x80, 0, 41);
  list.insert(list.end(), data_entry.begin(), data_entry.end());
  // The list is written at cluster 600, where the base record's run points, so the detector must
  // read the area to find it.
  Put(600 * 4096, list);
  TestRecord base = NamedRecord(40, u"listed.bin");
  base.NonResident(0x20, 0, 0, RunList({EncodeRun(1, 600, 1, 2)}), 4096,
                   static_cast<int64_t>(list.size()));
  TestRecord huge_list = NamedRecord(44, u"huge list.bin");
  // A 1 GiB attribute list. Its entry is still made but gets no extents.
  huge_list.NonResident(0x20, 0, 0x3FFFF, RunList({EncodeRun(0x40000, 600, 4, 2)}),
                        int64_t{1} << 30, int64_t{1} << 30);
  SweepChunk({{0, base}, {1024, huge_list}});
  ASSERT_EQ(CatalogueCount, 2);
  ASSERT_NE(Catalogue[0].DataExtents, nullptr);
  EXPECT_EQ(*Catalogue[0].DataExtents, std::vector<int64_t>{41});
  EXPECT_EQ(Catalogue[1].DataExtents, nullptr);
}

TEST_F(NtfsRecordDetectorTest, DamagedRecordsArePassedOver) {
  std::vector<std::vector<uint8_t>> damaged;
  TestRecord good = NamedRecord(40, u"good.txt");
  good.Resident(0x80, Bytes(10));
  {
    std::vector<uint8_t> disk = good.OnDisk();  // check words differ
    // Byte 1022 is the second sector's check word, so it no longer matches the update sequence
    // number.
    disk[1022] ^= 0xFF;
    damaged.push_back(disk);
  }
  {
    std::vector<uint8_t> disk = good.OnDisk();  // fix-ups reaching past the record
    // Offset 0x06 holds the fix-up count; 40 entries would cover 39 sectors, far past a 1024-byte
    // record.
    PutLe(disk, 0x06, 40, 2);
    damaged.push_back(disk);
  }
  {
    std::vector<uint8_t> disk = good.OnDisk();  // first attribute beyond the record
    // Offset 0x14 moves the first attribute to 2000, beyond the 1024-byte record.
    PutLe(disk, 0x14, 2000, 2);
    damaged.push_back(disk);
  }
  {
    std::vector<uint8_t> disk = good.OnDisk();  // an attribute length past the record
    const size_t first = disk[0x14];
    PutLe(disk, first + 4, 0x7FFFFFF0, 4);
    damaged.push_back(disk);
  }
  {
    std::vector<uint8_t> disk = good.OnDisk();  // a record number beyond every bound
    // Offset 0x2C holds the record number.
    PutLe(disk, 0x2C, 0x7FFFFFFF, 4);
    damaged.push_back(disk);
  }
  std::vector<uint8_t> chunk(kChunkBytes, 0);
  for (size_t i = 0; i < damaged.size(); ++i)
    std::copy(damaged[i].begin(), damaged[i].end(), chunk.begin() + 1024 * i);
  DetectNtfsRecords(chunk, context_);
  EXPECT_EQ(CatalogueCount, 0);
  // Even with record number 0x7FFFFFFF, the seen-record set stays within a million entries.
  EXPECT_LE(context_.SeenRecords.size(), 1'000'000u);

  // A chunk shorter than a record and a geometry without cluster size are no trouble either.
  DetectNtfsRecords(std::span<const uint8_t>(chunk).first(512), context_);
  // With zero sectors a cluster and a 3-byte record size, a good record at offset 0 is still
  // found.
  Drive().Sweep.NtfsSectorsPerCluster = 0;
  Drive().Sweep.NtfsRecordBytes = 3;
  SweepChunk({{0, good}});
  EXPECT_EQ(CatalogueCount, 1);
}

// With one sector a cluster, records are found at any sector, not only at 1024-byte steps. The
// second record's sector is (65536 − 1024) / 512 = 126.
TEST_F(NtfsRecordDetectorTest, RecordsAreFoundAtEveryClusterWhenClustersAreSmallerThanRecords) {
  Drive().Sweep.NtfsSectorsPerCluster = 1;
  TestRecord a = NamedRecord(40, u"a.txt");
  a.Resident(0x80, Bytes(10));
  TestRecord b = NamedRecord(41, u"b.txt");
  b.Resident(0x80, Bytes(10));
  SweepChunk({{512, a}, {kChunkBytes - 1024, b}});
  ASSERT_EQ(CatalogueCount, 2);
  EXPECT_EQ(Catalogue[0].SweepSector, 1);
  EXPECT_EQ(Catalogue[1].SweepSector, static_cast<int64_t>((kChunkBytes - 1024) / 512));
}

}  // namespace
}  // namespace kestory
