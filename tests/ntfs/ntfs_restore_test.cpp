// Restoring NTFS file data from small volumes built in memory: resident values, fragmented and
// sparse runs, compressed units (stored, compressed and sparse), $DATA in extension records, the
// cut and the padding to the file size, and the result codes of the failures.
#include "ntfs/ntfs_restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "ntfs/mft_record.h"
#include "ntfs_test_image.h"
#include "restore/data_routines.h"
#include "restore/restore_stream.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::EncodeRun;
using testing::PutLe;
using testing::RecordingFrontEnd;
using testing::RunList;
using testing::TestRecord;
using testing::TestVolume;

constexpr int64_t kCluster = 1024;
constexpr int64_t kRecords = 16;
constexpr int64_t kMftCluster = 4;
constexpr int64_t kVolumeClusters = 128;
constexpr int64_t kUnitBytes = kNtfsCompressionUnitClusters * kCluster;
constexpr uint16_t kCompressedFlag = 0x0001;

// A run of `length` clusters at an absolute cluster, given the previous run's cluster.
std::vector<uint8_t> ClusterRun(int64_t length, int64_t cluster, int64_t previous) {
  return EncodeRun(static_cast<uint64_t>(length), cluster - previous, 1, 2);
}
std::vector<uint8_t> SparseRun(int64_t length) {
  return EncodeRun(static_cast<uint64_t>(length), 0, 1, 0);
}

// Cluster n of the volume filled with bytes that tell it apart from every other cluster.
std::string ClusterPattern(int64_t n) {
  std::string bytes(kCluster, '\0');
  for (int64_t i = 0; i < kCluster; ++i)
    bytes[i] = static_cast<char>((n * 7 + i / 4) & 0xFF);
  return bytes;
}

// One LZNT1 chunk that expands to 4096 copies of a byte: a literal and a back-reference of
// offset 1 and length 4095.
std::vector<uint8_t> RepeatChunk(uint8_t byte) {
  return {0x03, 0xB0, 0x02, byte, 0xFC, 0x0F};
}

// A volume with a contiguous MFT of kRecords one-cluster records (record 0 maps it) and every
// cluster after the MFT filled with its pattern. Records 1.. are left for the tests.
class RestoreVolume {
 public:
  RestoreVolume() : image_(kCluster, 1, kVolumeClusters, kMftCluster) {
    for (int64_t n = kMftCluster + kRecords; n < kVolumeClusters; ++n) {
      const std::string pattern = ClusterPattern(n);
      image_.Put(n * kCluster, std::vector<uint8_t>(pattern.begin(), pattern.end()));
    }
    image_.PutRecord(
        0, kCluster,
        TestRecord(kCluster, 0)
            .NonResident(0x80, 0, kRecords - 1, RunList({EncodeRun(kRecords, kMftCluster, 1, 1)}),
                         kRecords * kCluster, kRecords * kCluster));
  }

  void Put(int64_t number, const TestRecord& record) { image_.PutRecord(number, kCluster, record); }
  void PutCluster(int64_t cluster, std::vector<uint8_t> bytes) {
    bytes.resize(kCluster, 0);
    image_.Put(cluster * kCluster, bytes);
  }
  TestVolume& Image() { return image_; }

 private:
  TestVolume image_;
};

// A record whose first attribute is a non-resident $DATA; compressed sets its compression flag.
TestRecord DataRecord(uint32_t number, int64_t clusters, const std::vector<uint8_t>& runs,
                      int64_t size, bool compressed = false) {
  TestRecord record(kCluster, number);
  record.NonResident(0x80, 0, clusters - 1, runs, clusters * kCluster, size);
  if (compressed) {
    const size_t attribute = MftFirstAttributeOffset(record.Bytes());
    PutLe(record.Bytes(), attribute + 0x0C, kCompressedFlag, 2);
  }
  return record;
}

std::string Clusters(int64_t first, int64_t count) {
  std::string bytes;
  for (int64_t n = first; n < first + count; ++n)
    bytes += ClusterPattern(n);
  return bytes;
}

class NtfsRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    StopRequested = false;
    saved_settings_ = Settings;
  }
  void TearDown() override {
    Settings = saved_settings_;
    InstallFrontEnd(nullptr);
  }

  RestoreResult Restore(int32_t record_number, int64_t size, bool encrypted = false) {
    FileInfo entry;
    entry.Kind = NtfsRecord;
    entry.RecordNo = record_number;
    entry.Size = size;
    entry.Encrypted = encrypted;
    entry.DriveIndex = 0;
    return RestoreNtfsFile(entry, output_, MemoryDeviceOpener(volume_.Image().Image()));
  }

  RecordingFrontEnd front_end_;
  TProgramSettings saved_settings_;
  RestoreVolume volume_;
  RestoreMemoryStream output_;
};

TEST_F(NtfsRestoreTest, ResidentValueIsWrittenAsItIs) {
  std::vector<uint8_t> value(600);
  for (size_t i = 0; i < value.size(); ++i)
    value[i] = static_cast<uint8_t>(i * 13);
  volume_.Put(1, TestRecord(kCluster, 1).Resident(0x80, value));

  ASSERT_EQ(Restore(1, 600), kRestored);
  EXPECT_EQ(output_.Bytes(), std::string(value.begin(), value.end()));
}

TEST_F(NtfsRestoreTest, FragmentedRunsAreCopiedInVcnOrderAndCutToSize) {
  // Three runs out of order on the disk: 3 clusters at 60, 2 at 40, 1 at 90.
  volume_.Put(
      1, DataRecord(1, 6,
                    RunList({ClusterRun(3, 60, 0), ClusterRun(2, 40, 60), ClusterRun(1, 90, 40)}),
                    5 * kCluster + 300));

  ASSERT_EQ(Restore(1, 5 * kCluster + 300), kRestored);
  const std::string expected = Clusters(60, 3) + Clusters(40, 2) + Clusters(90, 1);
  EXPECT_EQ(output_.Bytes(), expected.substr(0, 5 * kCluster + 300));
}

TEST_F(NtfsRestoreTest, ALongContiguousRunIsCopiedWhole) {
  const int64_t clusters = kVolumeClusters - 20;
  volume_.Put(1,
              DataRecord(1, clusters, RunList({ClusterRun(clusters, 20, 0)}), clusters * kCluster));

  ASSERT_EQ(Restore(1, clusters * kCluster), kRestored);
  EXPECT_EQ(output_.Bytes(), Clusters(20, clusters));
}

TEST_F(NtfsRestoreTest, SizeBeyondTheRunsIsPaddedWithZeros) {
  volume_.Put(1, DataRecord(1, 2, RunList({ClusterRun(2, 30, 0)}), 2 * kCluster));

  ASSERT_EQ(Restore(1, 4 * kCluster + 10), kRestored);
  EXPECT_EQ(output_.Bytes(), Clusters(30, 2) + std::string(2 * kCluster + 10, '\0'));
}

TEST_F(NtfsRestoreTest, SparseRunsOfAnUncompressedFileAreZeros) {
  // A hole of 5 clusters (not a whole unit) between data: zeros, nothing is decompressed.
  volume_.Put(1,
              DataRecord(1, 8, RunList({ClusterRun(2, 30, 0), SparseRun(5), ClusterRun(1, 50, 30)}),
                         8 * kCluster));

  ASSERT_EQ(Restore(1, 8 * kCluster), kRestored);
  EXPECT_EQ(output_.Bytes(), Clusters(30, 2) + std::string(5 * kCluster, '\0') + Clusters(50, 1));
}

TEST_F(NtfsRestoreTest, CompressedUnitsAreExpandedStoredUnitsCopiedSparseUnitsZeroed) {
  // Unit 0: one stored cluster holding four chunks of 'A'..'D'. Unit 1: 16 clusters stored as
  // they are. Unit 2: sparse.
  std::vector<uint8_t> compressed;
  for (uint8_t letter : {'A', 'B', 'C', 'D'}) {
    const std::vector<uint8_t> chunk = RepeatChunk(letter);
    compressed.insert(compressed.end(), chunk.begin(), chunk.end());
  }
  volume_.PutCluster(40, compressed);
  volume_.Put(1, DataRecord(1, 48,
                            RunList({ClusterRun(1, 40, 0), SparseRun(15), ClusterRun(16, 60, 40),
                                     SparseRun(16)}),
                            48 * kCluster - 100, true));

  ASSERT_EQ(Restore(1, 48 * kCluster - 100), kRestored);
  const std::string expected = std::string(4096, 'A') + std::string(4096, 'B') +
                               std::string(4096, 'C') + std::string(4096, 'D') + Clusters(60, 16) +
                               std::string(kUnitBytes - 100, '\0');
  ASSERT_EQ(output_.Bytes().size(), expected.size());
  EXPECT_EQ(output_.Bytes(), expected);
}

TEST_F(NtfsRestoreTest, ACorruptCompressedUnitLeavesNothing) {
  volume_.PutCluster(40, std::vector<uint8_t>(kCluster, 0xFF));
  volume_.Put(1,
              DataRecord(1, 16, RunList({ClusterRun(1, 40, 0), SparseRun(15)}), kUnitBytes, true));

  EXPECT_EQ(Restore(1, kUnitBytes), kRestoreCompressedCorrupt);
  EXPECT_EQ(output_.Size(), 0);
}

std::vector<uint8_t> DataListEntries(std::initializer_list<std::pair<uint32_t, int64_t>> extents) {
  std::vector<uint8_t> list;
  for (const auto& [record, first_vcn] : extents) {
    const std::vector<uint8_t> item =
        testing::AttributeListEntry(0x80, static_cast<uint64_t>(first_vcn), record);
    list.insert(list.end(), item.begin(), item.end());
  }
  return list;
}

TEST_F(NtfsRestoreTest, DataInExtensionRecordsIsFoundThroughTheAttributeList) {
  // Base record 1 lists $DATA extents in records 2 (VCN 2-3) and 3 (VCN 0-1), out of order.
  volume_.Put(1, TestRecord(kCluster, 1)
                     .Resident(0x10, std::vector<uint8_t>(0x30, 0))
                     .Resident(0x20, DataListEntries({{2, 2}, {3, 0}})));
  volume_.Put(3, DataRecord(3, 2, RunList({ClusterRun(2, 70, 0)}), 4 * kCluster).Base(1));
  TestRecord second(kCluster, 2);
  second.Base(1).NonResident(0x80, 2, 3, RunList({ClusterRun(2, 33, 0)}), 0, 0);
  volume_.Put(2, second);

  ASSERT_EQ(Restore(1, 4 * kCluster), kRestored);
  EXPECT_EQ(output_.Bytes(), Clusters(70, 2) + Clusters(33, 2));
}

TEST_F(NtfsRestoreTest, BaseRecordExtentIsFollowedByTheExtentsOfItsExtensionRecords) {
  // The usual layout of a file whose run list outgrew its record: VCNs 0-1 stay in the base
  // record, VCNs 2-4 and 5 lie in extension records 2 and 3.
  TestRecord base = DataRecord(1, 2, RunList({ClusterRun(2, 40, 0)}), 6 * kCluster - 100);
  base.Resident(0x20, DataListEntries({{1, 0}, {2, 2}, {3, 5}}));
  volume_.Put(1, base);
  TestRecord second(kCluster, 2);
  second.Base(1).NonResident(0x80, 2, 4, RunList({ClusterRun(3, 60, 0)}), 0, 0);
  volume_.Put(2, second);
  TestRecord third(kCluster, 3);
  third.Base(1).NonResident(0x80, 5, 5, RunList({ClusterRun(1, 50, 0)}), 0, 0);
  volume_.Put(3, third);

  ASSERT_EQ(Restore(1, 6 * kCluster - 100), kRestored);
  EXPECT_EQ(output_.Bytes(),
            (Clusters(40, 2) + Clusters(60, 3) + Clusters(50, 1)).substr(0, 6 * kCluster - 100));

  // An extent the list no longer names (or whose record now holds another extent) leaves a hole
  // that would read as zeros: the file is refused instead of restored with the hole.
  TestRecord shortened = DataRecord(1, 2, RunList({ClusterRun(2, 40, 0)}), 6 * kCluster - 100);
  shortened.Resident(0x20, DataListEntries({{1, 0}, {3, 5}}));
  volume_.Put(1, shortened);
  EXPECT_EQ(Restore(1, 6 * kCluster - 100), kRestoreRecordBroken);
  EXPECT_EQ(output_.Size(), 0);
}

TEST_F(NtfsRestoreTest, ExtensionRecordsMustNameTheirBaseRecord) {
  volume_.Put(1, TestRecord(kCluster, 1)
                     .Resident(0x10, std::vector<uint8_t>(0x30, 0))
                     .Resident(0x20, DataListEntries({{3, 0}, {2, 2}})));
  volume_.Put(3, DataRecord(3, 2, RunList({ClusterRun(2, 70, 0)}), 4 * kCluster).Base(1));
  // Record 2 was reused by another file (base record 7) after the list was written.
  TestRecord reused(kCluster, 2);
  reused.Base(7).NonResident(0x80, 2, 3, RunList({ClusterRun(2, 33, 0)}), 0, 0);
  volume_.Put(2, reused);
  EXPECT_EQ(Restore(1, 4 * kCluster), kRestoreRecordBroken);

  // The same with a base reference whose sequence number is another file's.
  TestRecord stale(kCluster, 2);
  stale.Base(1, 9).NonResident(0x80, 2, 3, RunList({ClusterRun(2, 33, 0)}), 0, 0);
  volume_.Put(2, stale);
  EXPECT_EQ(Restore(1, 4 * kCluster), kRestoreRecordBroken);

  TestRecord own(kCluster, 2);
  own.Base(1).NonResident(0x80, 2, 3, RunList({ClusterRun(2, 33, 0)}), 0, 0);
  volume_.Put(2, own);
  ASSERT_EQ(Restore(1, 4 * kCluster), kRestored);
  EXPECT_EQ(output_.Bytes(), Clusters(70, 2) + Clusters(33, 2));
}

// Bytes past the initialised size (0x38) were never written by the file: Windows reads them as
// zeros, whatever stale data their clusters hold.
TEST_F(NtfsRestoreTest, BytesPastTheInitialisedSizeAreZeros) {
  for (const int64_t valid : {int64_t{0}, kCluster + 100, 3 * kCluster}) {
    SCOPED_TRACE(valid);
    TestRecord record = DataRecord(1, 4, RunList({ClusterRun(4, 30, 0)}), 4 * kCluster - 10);
    PutLe(record.Bytes(), MftFirstAttributeOffset(record.Bytes()) + 0x38,
          static_cast<uint64_t>(valid), 8);
    volume_.Put(1, record);
    output_.SetSize(0);
    ASSERT_EQ(Restore(1, 4 * kCluster - 10), kRestored);
    std::string expected = Clusters(30, 4).substr(0, static_cast<size_t>(valid));
    expected.resize(4 * kCluster - 10, '\0');
    EXPECT_TRUE(output_.Bytes() == expected);
  }
}

// Sparse runs, a sparse last run and the slack up to the size stay holes in a restored file
// instead of taking room on the destination.
TEST_F(NtfsRestoreTest, SparseRunsLeaveHolesInAFile) {
  constexpr int64_t kHole = 4000;  // clusters, about 4 MB
  constexpr int64_t kTail = 3000;
  const int64_t clusters = 1 + kHole + 1 + kTail;
  const int64_t size = clusters * kCluster - 100;
  volume_.Put(1, DataRecord(1, clusters,
                            RunList({ClusterRun(1, 30, 0), EncodeRun(kHole, 0, 2, 0),
                                     ClusterRun(1, 31, 30), EncodeRun(kTail, 0, 2, 0)}),
                            size));
  const std::string path = ::testing::TempDir() + "/kestory_sparse_restore.bin";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  RestoreFileStream file(fd, RestoreFileStream::Origin::Created);
  FileInfo entry;
  entry.Kind = NtfsRecord;
  entry.RecordNo = 1;
  entry.Size = size;
  entry.DriveIndex = 0;
  ASSERT_EQ(RestoreNtfsFile(entry, file, MemoryDeviceOpener(volume_.Image().Image())), kRestored);
  ASSERT_TRUE(file.Flush());
  struct stat status {};
  ASSERT_EQ(fstat(file.fd(), &status), 0);
  EXPECT_EQ(status.st_size, size);
  EXPECT_LT(status.st_blocks * 512, 1024 * 1024);
  std::string content(static_cast<size_t>(size), 'x');
  ASSERT_EQ(pread(file.fd(), content.data(), content.size(), 0),
            static_cast<ssize_t>(content.size()));
  std::string expected = Clusters(30, 1) + std::string(kHole * kCluster, '\0') + Clusters(31, 1);
  expected.resize(static_cast<size_t>(size), '\0');
  EXPECT_TRUE(content == expected);
  file.Close();
  unlink(path.c_str());
}

TEST_F(NtfsRestoreTest, FailuresGiveTheirCodesAndAnEmptyOutput) {
  volume_.Put(1, TestRecord(kCluster, 1).Resident(0x10, std::vector<uint8_t>(0x30, 0)));
  std::vector<uint8_t> empty_list(0x20, 0);
  PutLe(empty_list, 0x00, 0x30, 4);
  PutLe(empty_list, 0x04, 0x20, 2);
  PutLe(empty_list, 0x10, 1, 4);
  volume_.Put(2, TestRecord(kCluster, 2).Resident(0x20, empty_list));
  volume_.Put(3, DataRecord(3, 2, RunList({ClusterRun(2, 5000, 0)}), 2 * kCluster));
  volume_.Put(4, DataRecord(4, 4, RunList({ClusterRun(2, 30, 0)}), 4 * kCluster));
  // Record 5 is never written: no "FILE" signature.

  const struct {
    int32_t record;
    RestoreResult expected;
  } cases[] = {
      {1, kRestoreDataNotFound},    // no $DATA and no attribute list
      {2, kRestoreDataNotFound},    // a list without a $DATA entry
      {3, kRestoreRecordBroken},    // the run lies beyond the volume
      {4, kRestoreRecordBroken},    // VCNs 2-3 have no run
      {5, kRestoreRecordNotFound},  // not a file record
      {900, kRestoreRecordNotFound},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.record);
    output_.SetSize(0);
    output_.Seek(0);
    output_.Write("stale", 5);
    EXPECT_EQ(Restore(test.record, 2 * kCluster), test.expected);
    EXPECT_EQ(output_.Size(), 0);
  }
}

TEST_F(NtfsRestoreTest, AnUnloadableMftIsCode2AndAMissingDriveCode8) {
  PutLe(volume_.Image().bytes, 0x30, 9999, 8);  // $MFT beyond the volume
  EXPECT_EQ(Restore(1, 10), kRestoreCannotLoadMft);

  Drives.clear();
  FileInfo entry;
  entry.Kind = NtfsRecord;
  entry.DriveIndex = 3;
  CurrentDrive = 7;
  EXPECT_EQ(RestoreNtfsFile(entry, output_), kRestoreDiskOpenError);
  EXPECT_EQ(CurrentDrive, 7);
}

TEST_F(NtfsRestoreTest, AFullOutputIsCode3) {
  volume_.Put(1, DataRecord(1, 4, RunList({ClusterRun(4, 30, 0)}), 4 * kCluster));
  output_.SetCapacity(kCluster + 1);

  EXPECT_EQ(Restore(1, 4 * kCluster), kRestoreWriteFailed);
  EXPECT_EQ(output_.Size(), 0);
}

TEST_F(NtfsRestoreTest, EncryptedFilesCannotBeImportedHere) {
  volume_.Put(1, DataRecord(1, 1, RunList({ClusterRun(1, 30, 0)}), kCluster));

  Settings.efs = false;
  EXPECT_EQ(Restore(1, kCluster, true), kRestoreEncrypted);
  EXPECT_EQ(output_.Size(), 0);
  EXPECT_TRUE(front_end_.LogTexts().empty());

  Settings.efs = true;
  Settings.efsd.clear();
  EXPECT_EQ(Restore(1, kCluster, true), kRestoreEncrypted);
  EXPECT_EQ(front_end_.LogTexts(), std::vector<std::string>{UiText(text::kEfsWorkspaceMissing)});

  Settings.efsd = "/tmp/efs";
  EXPECT_EQ(Restore(1, kCluster, true), kRestoreEncrypted);
  EXPECT_EQ(output_.Size(), 0);
}

TEST_F(NtfsRestoreTest, RegistersAsTheNtfsRecordRoutine) {
  RegisterNtfsRestore();
  EXPECT_TRUE(HasDataRoutine(NtfsRecord));
  RegisterDataRoutine(NtfsRecord, {});
}

}  // namespace
}  // namespace kestory
