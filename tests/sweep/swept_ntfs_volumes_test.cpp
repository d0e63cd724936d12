// Where the data of swept NTFS records is read from when their volume does not begin where the
// swept area does: the volume's start worked out from its "$MFT" record and what agrees with it
// (boot sector, MFT and mirror), a refusal when nothing does, and two volumes in one area whose
// record numbers and folders are kept apart.
#include <gtest/gtest.h>

#include <string>

#include "disk/drive_info.h"
#include "sweep/ntfs_record_detector.h"
#include "sweep/swept_ntfs_entry.h"
#include "sweep/swept_ntfs_folders.h"
#include "sweep/swept_ntfs_restore.h"
#include "swept_ntfs_test_records.h"

namespace kestory {
namespace {

using testing::EncodeRun;
using testing::NamedRecord;
using testing::PutLe;
using testing::Reference;
using testing::RunList;
using testing::TestRecord;

constexpr int64_t kChunkBytes = 64 * 1024;
constexpr int64_t kCluster = 4096;
constexpr int64_t kRecord = 1024;
constexpr int64_t kMftClusters = 32;  // 128 records
constexpr int64_t kDataClusters = 3;

// One NTFS volume laid into the swept bytes at a byte offset: its boot sector, the MFT with the
// system records, the mirror's copy of records 0 to 3, a folder (record 64) and a deleted file
// in it (record 70) whose clusters hold their own bytes.
struct VolumeLayout {
  int64_t start = 0;
  int64_t mft = 16;      // cluster of $MFT
  int64_t mirror = 400;  // cluster of $MFTMirr
  int64_t data = 600;    // first cluster of the file
  int64_t clusters = 900;
  bool boot = true;
  bool mirror_intact = true;
  std::u16string folder = u"Photos";
  char fill = 'a';
};

class SweptNtfsVolumesTest : public testing::SweptDriveTest {
 protected:
  // The area starts at byte 0 and holds no boot sector of its own.
  void SetUp() override {
    SweptDriveTest::SetUp();
    Drive().Sweep.NtfsBootFound = false;
  }

  void Lay(const VolumeLayout& v) {
    if (v.boot) {
      std::vector<uint8_t> boot(512, 0);
      const char oem[] = "NTFS    ";
      std::copy(oem, oem + 8, boot.begin() + 3);
      PutLe(boot, 0x0B, 512, 2);
      boot[0x0D] = kCluster / 512;
      PutLe(boot, 0x28, v.clusters * (kCluster / 512) - 1, 8);
      PutLe(boot, 0x30, v.mft, 8);
      PutLe(boot, 0x38, v.mirror, 8);
      boot[0x40] = 0xF6;  // 1,024-byte records
      PutLe(boot, 0x1FE, 0xAA55, 2);
      Put(v.start, boot);
    }
    TestRecord mft = NamedRecord(0, u"$MFT", testing::kFileInUse);
    mft.NonResident(0x80, 0, kMftClusters - 1, RunList({EncodeRun(kMftClusters, v.mft, 1, 2)}),
                    kMftClusters * kCluster, kMftClusters * kCluster);
    TestRecord mirror = NamedRecord(1, u"$MFTMirr", testing::kFileInUse);
    mirror.NonResident(0x80, 0, 0, RunList({EncodeRun(1, v.mirror, 1, 2)}), kCluster, kCluster);
    const int64_t mft_at = v.start + v.mft * kCluster;
    Put(mft_at, mft.OnDisk());
    Put(mft_at + kRecord, mirror.OnDisk());
    for (uint32_t n = 2; n < 16; ++n)
      Put(mft_at + n * kRecord, NamedRecord(n, u"$System", testing::kFileInUse).OnDisk());
    if (v.mirror_intact) {
      const int64_t mirror_at = v.start + v.mirror * kCluster;
      for (int64_t n = 0; n < 4; ++n)
        std::copy(volume_.begin() + mft_at + n * kRecord,
                  volume_.begin() + mft_at + (n + 1) * kRecord,
                  volume_.begin() + mirror_at + n * kRecord);
    }
    TestRecord folder = NamedRecord(64, v.folder, testing::kDeletedDirectory);
    Put(mft_at + 64 * kRecord, folder.OnDisk());
    TestRecord file = NamedRecord(70, u"photo.jpg", testing::kDeletedFile, Reference(64, 1));
    file.NonResident(0x80, 0, kDataClusters - 1, RunList({EncodeRun(kDataClusters, v.data, 1, 2)}),
                     kDataClusters * kCluster, kDataClusters * kCluster - 100);
    Put(mft_at + 70 * kRecord, file.OnDisk());
    Put(v.start + v.data * kCluster,
        std::vector<uint8_t>(static_cast<size_t>(kDataClusters * kCluster), v.fill));
  }

  void SweepAll() {
    for (int64_t offset = 0; offset < static_cast<int64_t>(volume_.size()); offset += kChunkBytes) {
      context_.ChunkSector = offset / Drive().Sweep.SectorBytes;
      DetectNtfsRecords(std::span<const uint8_t>(volume_).subspan(offset, kChunkBytes), context_);
    }
    AddMissingFolders(Drive());
    for (int32_t i = context_.FirstEntry; i < CatalogueCount; ++i)
      FinishSweptNtfsEntry(Catalogue[i], context_);
  }
};

TEST_F(SweptNtfsVolumesTest, DataIsReadFromTheStartTheRecordsAgreeOnElseRefused) {
  struct Case {
    const char* name;
    VolumeLayout layout;
    bool restored;
  };
  const auto layout = [](int64_t start, bool boot, bool mirror_intact, int64_t mft,
                         int64_t mirror) {
    VolumeLayout v;
    v.start = start;
    v.boot = boot;
    v.mirror_intact = mirror_intact;
    v.mft = mft;
    v.mirror = mirror;
    return v;
  };
  const Case cases[] = {
      {"boot sector at 1 MiB", layout(1 << 20, true, true, 16, 400), true},
      {"boot sector gone, MFT and mirror agree", layout(1 << 20, false, true, 16, 400), true},
      {"mirror before the MFT, boot sector gone", layout(1 << 20, false, true, 500, 2), true},
      {"MFT far in, mirror after it", layout(512 * 1024, true, true, 300, 650), true},
      {"boot sector and mirror gone", layout(1 << 20, false, false, 16, 400), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCatalogue();
    Drive().Sweep.NtfsVolumes.clear();
    context_ = {};
    context_.Mode = kSweepNtfs;
    context_.Drive = &Drive();
    std::fill(volume_.begin(), volume_.end(), 0);
    Lay(c.layout);
    SweepAll();
    ASSERT_EQ(CatalogueCount, 1);
    const FileInfo& entry = Catalogue[0];
    EXPECT_EQ(std::string(entry.Path.view()), "X:\\Photos\\");
    RestoreMemoryStream output;
    const RestoreResult result = RestoreSweptNtfsFile(entry, output);
    if (c.restored) {
      ASSERT_EQ(result, kRestored);
      EXPECT_EQ(output.Bytes(), std::string(kDataClusters * kCluster - 100, 'a'));
    } else {
      EXPECT_EQ(result, kRestoreDataNotFound);
      EXPECT_EQ(output.Size(), 0);
    }
  }
}

TEST_F(SweptNtfsVolumesTest, TwoVolumesKeepTheirOwnRecordsFoldersAndData) {
  VolumeLayout first;
  first.start = 512 * 1024;
  first.fill = '1';
  VolumeLayout second = first;
  second.start = first.start + first.clusters * kCluster;
  second.boot = false;
  second.folder = u"Camera";
  second.fill = '2';
  Lay(first);
  Lay(second);
  SweepAll();
  ASSERT_EQ(CatalogueCount, 2);
  EXPECT_EQ(Drive().Sweep.NtfsVolumes.size(), 2u);
  const char* expected_paths[] = {"X:\\Photos\\", "X:\\Camera\\"};
  const char expected_fill[] = {'1', '2'};
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const FileInfo& entry = Catalogue[i];
    EXPECT_EQ(entry.RecordNo, 70);
    EXPECT_EQ(std::string(entry.Path.view()), expected_paths[i]);
    RestoreMemoryStream output;
    ASSERT_EQ(RestoreSweptNtfsFile(entry, output), kRestored);
    EXPECT_EQ(output.Bytes(), std::string(kDataClusters * kCluster - 100, expected_fill[i]));
  }
}

}  // namespace
}  // namespace kestory
