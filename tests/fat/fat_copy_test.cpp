// The FAT data routine and the listing of deleted entries for drive cleaning, over small volumes
// built in memory.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "fat/fat_copy.h"
#include "fat/fat_deleted_list.h"
#include "fat/fat_table.h"
#include "fat_test_image.h"
#include "restore/data_routines.h"
#include "restore/restore_stream.h"
#include "restore/restore_writer.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::FatEntryBytes;
using testing::FatImageBuilder;
using testing::LongNameEntries;
using testing::ShortEntry;
using testing::ShortEntryFields;

// Each test runs with a recording front end and a two-slot drive table: copies read drive 1
// (letter 'g'), while CurrentDrive starts at 0 so the copy tests can check it is restored
// afterwards.
class FatCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    StopRequested = false;
    SecondaryFatChosen = false;
    Drives.assign(2, DriveInfo{});
    Drives[1].Letter = 'g';
    CurrentDrive = 0;
  }
  void TearDown() override {
    InstallFrontEnd(nullptr);
    SecondaryFatChosen = false;
    Drives.clear();
  }

  // The entry names drive 1 and uses DataStart as the file's first cluster number; the kind
  // defaults to Fat32Entry.
  FileInfo EntryAt(int64_t first_cluster, int64_t size, uint8_t kind = Fat32Entry) {
    FileInfo entry;
    entry.DriveIndex = 1;
    entry.Kind = kind;
    entry.DataStart = first_cluster;
    entry.Size = size;
    return entry;
  }
  // The drive's type and size are set from the image before every copy, so CopyFatFile sees the
  // geometry that the opener's bytes really have.
  RestoreResult Copy(const FatImageBuilder& image, uint8_t fs_type, const FileInfo& entry,
                     RestoreMemoryStream& output) {
    Drives[1].FsType = fs_type;
    Drives[1].TotalBytes = image.TotalBytes();
    return CopyFatFile(entry, output, MemoryDeviceOpener(image.Image()));
  }

  testing::RecordingFrontEnd front_end_;
};

TEST_F(FatCopyTest, ClearedChainIsCopiedFromConsecutiveClustersAndCut) {
  for (int width : {12, 16, 32}) {
    SCOPED_TRACE(width);
    // FAT16 needs 4100 clusters because 100 clusters falls in the FAT12 range of the FAT standard.
    FatImageBuilder image(width, width == 16 ? 4100 : 100);
    // 2 * 512 + 300 = 1324 bytes span clusters 40, 41 and 42, so the third cluster is read only in
    // part and the output is cut to the size.
    const std::string data = image.FillData(40, 2 * 512 + 300, 'a');
    RestoreMemoryStream output;
    const uint8_t fs_type = width == 32 ? kFsFat32 : kFsFat;
    EXPECT_EQ(Copy(image, fs_type, EntryAt(40, 2 * 512 + 300), output), kRestored);
    EXPECT_EQ(output.Bytes(), data);
    EXPECT_EQ(CurrentDrive, 0);  // put back
  }
}

TEST_F(FatCopyTest, LiveChainIsFollowedWhereTheTableHasOne) {
  FatImageBuilder image(32, 100);
  const std::string first = image.FillData(10, 512, 'a');
  const std::string second = image.FillData(30, 512, 'k');
  const std::string third = image.FillData(20, 512, 'u');
  image.Chain({10, 30, 20});
  // After the chain's end the copy goes on with the next cluster.
  const std::string after = image.FillData(21, 100, 'E');
  RestoreMemoryStream output;
  EXPECT_EQ(Copy(image, kFsFat32, EntryAt(10, 3 * 512 + 100), output), kRestored);
  EXPECT_EQ(output.Bytes(), first + second + third + after);

  // A chain that loops gives up once it has given as many clusters as the volume has.
  FatImageBuilder looped(32, 20);
  // Clusters 10 and 11 point at each other, so the chain never ends. The copy stops after 20
  // clusters, 20 * 512 = 10240 bytes, well short of the 100 * 512 asked for.
  looped.SetFat(10, 11);
  looped.SetFat(11, 10);
  RestoreMemoryStream loop_output;
  EXPECT_EQ(Copy(looped, kFsFat32, EntryAt(10, 100 * 512), loop_output), kRestoreDataNotFound);
  EXPECT_EQ(loop_output.Size(), 20 * 512);
}

TEST_F(FatCopyTest, FailuresKeepWhatWasWrittenAndSaySo) {
  FatImageBuilder image(32, 100);  // clusters 2..101
  const std::string tail = image.FillData(100, 2 * 512, 'x');
  struct Case {
    const char* what;
    int64_t first_cluster;
    int64_t size;
    int64_t capacity;
    RestoreResult result;
    size_t kept;
  };
  // Each case gives the failing input, the expected result and how many bytes of the tail at
  // clusters 100 and 101 must still be in the output. For example, three clusters from 100 would
  // need cluster 102, which lies past 101, so 2 * 512 bytes are kept.
  const Case cases[] = {
      {"runs off the volume", 100, 3 * 512, INT64_MAX, kRestoreDataNotFound, 2 * 512},
      {"first cluster 0", 0, 512, INT64_MAX, kRestoreDataNotFound, 0},
      {"first cluster past the volume", 5000, 512, INT64_MAX, kRestoreDataNotFound, 0},
      {"negative first cluster", -3, 512, INT64_MAX, kRestoreDataNotFound, 0},
      {"output full", 100, 2 * 512, 700, kRestoreWriteFailed, 700},
      {"size 0", 100, 0, INT64_MAX, kRestored, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreMemoryStream output;
    // A capacity of 700 makes the stream refuse writes partway through cluster 101, so exactly 700
    // bytes remain.
    output.SetCapacity(c.capacity);
    EXPECT_EQ(Copy(image, kFsFat32, EntryAt(c.first_cluster, c.size), output), c.result);
    EXPECT_EQ(output.Bytes(), tail.substr(0, c.kept));
  }
}

TEST_F(FatCopyTest, UnopenableVolumesAndStops) {
  FatImageBuilder image(32, 100);
  image.FillData(10, 4 * 512, 'q');
  std::string no_signature = image.Image();
  // Bytes 510 and 511 hold the boot sector signature; clearing one of them makes the volume fail
  // to open.
  no_signature[510] = 0;
  Drives[1].FsType = kFsFat32;
  Drives[1].TotalBytes = image.TotalBytes();
  RestoreMemoryStream output;
  EXPECT_EQ(CopyFatFile(EntryAt(10, 512), output, MemoryDeviceOpener(no_signature)),
            kRestoreDiskOpenError);
  FileInfo elsewhere = EntryAt(10, 512);
  // Only indexes 0 and 1 exist in Drives, so index 9 has no drive to open.
  elsewhere.DriveIndex = 9;
  EXPECT_EQ(CopyFatFile(elsewhere, output, MemoryDeviceOpener(image.Image())),
            kRestoreDiskOpenError);

  // A stop pressed while the copy pumps messages ends it after the cluster in hand.
  int pumps = 0;
  // The stop is set on the second pump, and the copy ends with one of the four clusters, 512
  // bytes, written.
  front_end_.on_process_messages = [&] {
    if (++pumps == 2)
      StopRequested = true;
  };
  RestoreMemoryStream stopped;
  EXPECT_EQ(Copy(image, kFsFat32, EntryAt(10, 4 * 512), stopped), kRestoreInterrupted);
  EXPECT_EQ(stopped.Size(), 512);
  front_end_.on_process_messages = nullptr;
  StopRequested = false;
}

TEST_F(FatCopyTest, RegisteredForBothKinds) {
  // After registration, both FAT entry kinds resolve to a data routine.
  RegisterFatRestore();
  EXPECT_TRUE(HasDataRoutine(FatEntry));
  EXPECT_TRUE(HasDataRoutine(Fat32Entry));
}

// Here DataStart is the byte offset of the directory entry, not a cluster. Entries are 32 bytes,
// and a long name points at the first entry of its set, which is slot 2.
TEST_F(FatCopyTest, DeletedEntriesListedWithTheirEntryPositions) {
  FatImageBuilder image(12, 100);
  std::vector<FatEntryBytes> root;
  ShortEntryFields empty{std::string(1, '\xE5') + "MPTY", "TXT", 0x20, 0, 0};
  root.push_back(ShortEntry(empty));
  root.push_back(ShortEntry({"LIVE", "TXT", 0x20, 30, 10}));
  std::vector<FatEntryBytes> long_name = LongNameEntries(u"A long deleted name.txt", 0xE5);
  long_name.push_back(ShortEntry({std::string(1, '\xE5') + "LONGDE~1", "TXT", 0x20, 40, 900}));
  root.insert(root.end(), long_name.begin(), long_name.end());
  image.PutEntries(0, 0, root);
  image.SetFat(40, 41);  // a value in the table does not matter to the listing
  Drives[0].Letter = 'h';
  Drives[0].FsType = kFsFat;
  Drives[0].TotalBytes = image.TotalBytes();
  Settings.zf = false;

  // The listing reads drive 0 (CurrentDrive), which is why Drives[0] is set up here rather than
  // drive 1.
  const std::vector<FileInfo> entries = ListFatDeletedEntries(MemoryDeviceOpener(image.Image()));
  ASSERT_EQ(entries.size(), 2u);
  // The 0xE5 first byte of a deleted entry is shown as "_".
  EXPECT_EQ(entries[0].Name.view(), "_MPTY.TXT");  // size 0 is listed
  EXPECT_EQ(entries[0].DataStart, image.RootOffset());
  EXPECT_EQ(entries[1].Name.view(), "A long deleted name.txt");
  EXPECT_EQ(entries[1].DataStart, image.RootOffset() + 2 * 32);
  EXPECT_EQ(entries[1].Path.view(), "H:\\");
  EXPECT_EQ(entries[1].Size, 900);
  for (const FileInfo& entry : entries)
    EXPECT_EQ(entry.Status, 0);

  std::string broken = image.Image();
  broken[510] = 0;
  // The log is cleared first so that only the broken volume's output is checked: it yields no
  // entries and logs nothing.
  front_end_.lines.clear();
  EXPECT_TRUE(ListFatDeletedEntries(MemoryDeviceOpener(broken)).empty());
  EXPECT_TRUE(front_end_.LogTexts().empty());
}

}  // namespace
}  // namespace kestory
