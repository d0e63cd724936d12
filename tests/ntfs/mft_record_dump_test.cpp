// Reading a found file's MFT record again for the "Read selected MFT" dump, and the name the dump
// proposes.
#include "ntfs/mft_record_dump.h"

#include <gtest/gtest.h>

#include "catalogue/scan_session.h"
#include "ntfs_test_image.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::EncodeRun;
using testing::RecordingFrontEnd;
using testing::RunList;
using testing::TestRecord;
using testing::TestVolume;

// The test volume uses 1024-byte clusters, with the MFT at cluster 4. It holds 16 one-cluster
// records, so record numbers 0 to 15 lie inside the MFT and 5000 lies beyond it.
constexpr int64_t kCluster = 1024;
constexpr int64_t kMftCluster = 4;
constexpr int64_t kRecords = 16;

class MftRecordDumpTest : public ::testing::Test {
 protected:
  MftRecordDumpTest() : volume_(kCluster, 1, 64, kMftCluster) {
    // Record 0 maps the MFT with one run of 16 clusters at cluster 4, covering VCNs 0 to 15. A
    // record number is found through this run.
    volume_.PutRecord(
        0, kCluster,
        TestRecord(kCluster, 0)
            .NonResident(0x80, 0, kRecords - 1, RunList({EncodeRun(kRecords, kMftCluster, 1, 1)}),
                         kRecords * kCluster, kRecords * kCluster));
    // Record 9 gets a real header and a small resident $DATA, so it is the only written record
    // besides record 0.
    volume_.PutRecord(9, kCluster, TestRecord(kCluster, 9).Resident(0x80, {'h', 'i'}));
  }
  // The recording front end is installed per test and removed in TearDown, so no later test keeps
  // a pointer to this fixture's member.
  void SetUp() override { InstallFrontEnd(&front_end_); }
  void TearDown() override { InstallFrontEnd(nullptr); }

  std::vector<uint8_t> Read(uint8_t kind, int32_t record_number) {
    FileInfo entry;
    entry.Kind = kind;
    entry.RecordNo = record_number;
    entry.DriveIndex = -1;
    return ReadEntryMftRecord(entry, MemoryDeviceOpener(volume_.Image()));
  }

  TestVolume volume_;
  RecordingFrontEnd front_end_;
};

TEST_F(MftRecordDumpTest, TheEntrysRecordComesBackWhole) {
  std::vector<uint8_t> record = Read(NtfsRecord, 9);
  ASSERT_EQ(record.size(), static_cast<size_t>(kCluster));
  EXPECT_EQ(std::string(record.begin(), record.begin() + 4), "FILE");
  // Offset 0x2C of the header holds the record's own number. It must still read 9 after the read.
  EXPECT_EQ(record[0x2C], 9);
}

TEST_F(MftRecordDumpTest, NothingForOtherKindsOrRecordsWithoutFileSignature) {
  EXPECT_TRUE(Read(FatEntry, 9).empty());
  EXPECT_TRUE(Read(NtfsRecord, 12).empty());    // inside the MFT, never written
  EXPECT_TRUE(Read(NtfsRecord, 5000).empty());  // beyond the MFT
  FileInfo no_drive;
  no_drive.Kind = NtfsRecord;
  no_drive.DriveIndex = -1;
  EXPECT_TRUE(ReadEntryMftRecord(no_drive).empty());
}

// Only the last extension is replaced by ".mft.bin": "archive.tar.gz" keeps ".tar". A name whose
// only dot is the first character, like ".profile", keeps everything.
TEST(MftDumpName, TheExtensionIsReplaced) {
  const struct {
    const char* name;
    const char* dump;
  } cases[] = {{"photo.jpg", "photo.mft.bin"},
               {"archive.tar.gz", "archive.tar.mft.bin"},
               {"README", "README.mft.bin"},
               {".profile", ".profile.mft.bin"},
               {"", ".mft.bin"}};
  for (const auto& c : cases)
    EXPECT_EQ(MftDumpName(c.name), c.dump) << c.name;
}

}  // namespace
}  // namespace kestory
