// Volumes made by others (../shared/testdata): three by Windows 10 or earlier, two by Linux's
// ntfs3 driver, one with files whose $DATA continues in extension records. None holds a deleted
// file with an intact record, so the checks are that a scan that ran through the volume lists
// exactly the deleted records The Sleuth Kit lists (none invented), and that every live file
// restores like icat reads it (Windows LZNT1 units, attribute lists, resident data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "disk/drives.h"
#include "ntfs/ntfs_restore.h"
#include "platform/volumes.h"
#include "restore/restore_stream.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::Quoted;
using testing::TestDataImage;

struct TestDataCase {
  const char* stored_path;
  int64_t volume_sector;  // where the NTFS volume starts on the image
};

const TestDataCase kCases[] = {
    {"ntfs/go-ntfs/charlie.dd.bz2", 0},
    {"ntfs/ntfs-samples/ntfs-ramslack.raw.gz", 128},
    {"ntfs/ntfs-samples/ntfs-ptrn.raw.gz", 128},
    {"ntfs/dfir_ntfs/ntfs_index.raw.gz", 128},
    {"ntfs/dfir_ntfs/ntfs3_attrlist.raw.gz", 0},
    {"ntfs/dfir_ntfs/ntfs3.raw.gz", 0},
    // mkntfs + ntfs-3g: no CHS geometry, a sparse file.
    {"ntfs/ntfs-rs/testfs1", 0},
};

struct FlsEntry {
  bool deleted = false;
  char type = '-';
  int32_t record = 0;
  std::string path;
};

// `fls -r -p` of the volume: type, record number and path of every entry.
std::vector<FlsEntry> FlsEntries(const std::string& image, int64_t sector) {
  std::vector<FlsEntry> entries;
  std::istringstream listing(CommandOutput("fls -r -p -o " + std::to_string(sector) + " " +
                                           Quoted(image) + " 2>/dev/null"));
  std::string line;
  while (std::getline(listing, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.size() < 4)
      continue;
    const std::string head = line.substr(0, tab);
    FlsEntry entry;
    entry.type = head[2];
    entry.deleted = head.find(" * ") != std::string::npos;
    entry.record = std::atoi(head.substr(head.rfind(' ') + 1).c_str());
    entry.path = line.substr(tab + 1);
    entries.push_back(entry);
  }
  return entries;
}

class NtfsTestData : public ::testing::TestWithParam<TestDataCase> {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    StopRequested = false;
    if (!testing::NeedTools("fls icat"))
      return;
    image_ = TestDataImage(GetParam().stored_path);
    if (image_.empty())
      return;
    fls_ = FlsEntries(image_, GetParam().volume_sector);
    // The Sleuth Kit read the volume: its files are listed.
    ASSERT_TRUE(
        std::any_of(fls_.begin(), fls_.end(),
                    [](const FlsEntry& entry) { return !entry.deleted && entry.type == 'r'; }))
        << "fls lists no file of " << GetParam().stored_path;
  }
  void TearDown() override { InstallFrontEnd(nullptr); }

  testing::RecordingFrontEnd front_end_;
  std::string image_;
  std::vector<FlsEntry> fls_;
};

// The deleted files The Sleuth Kit finds through MFT records (not names in index slack, which
// have no record, nor the never-used records 16-23), as paths below the root.
TEST_P(NtfsTestData, ScanListsTheDeletedRecordsTheSleuthKitLists) {
  std::set<std::string> expected;
  for (const FlsEntry& entry : fls_) {
    if (entry.deleted && entry.type == 'r' && entry.record > 23 &&
        !entry.path.starts_with("$OrphanFiles/"))
      expected.insert(entry.path);
  }

  // These volumes hold no such file, so the listing must be empty: a scan that ran to its end on
  // the NTFS volume (said in its log) and listed nothing.
  const testing::CommandResult scan =
      testing::RunCommand(testing::FreshUserCli() + " scan --zero-size --image " + Quoted(image_));
  ASSERT_NE(scan.err.find("Scan C:\\ ..."), std::string::npos) << scan.err;
  ASSERT_NE(scan.err.find("Scan Complete."), std::string::npos) << scan.err;
  std::set<std::string> found;
  std::istringstream listing(scan.out);
  std::string line;
  int lines = 0;
  while (std::getline(listing, line)) {
    ++lines;
    const size_t path = line.rfind('\t');
    if (path == std::string::npos || line.compare(path + 2, 2, ":\\") != 0)
      continue;
    std::string below_root = line.substr(path + 4);
    for (char& c : below_root)
      c = c == '\\' ? '/' : c;
    found.insert(below_root);
  }
  EXPECT_EQ(static_cast<size_t>(lines), found.size()) << scan.out;
  // 0, or the status for nothing found.
  EXPECT_TRUE(scan.status == 0 || (found.empty() && scan.status == 3)) << scan.status;
  EXPECT_EQ(found, expected);
}

TEST_P(NtfsTestData, EveryLiveFileRestoresAsIcatReadsIt) {
  platform::SetIncludeMachineDevices(false);
  ASSERT_TRUE(platform::AttachImage(image_));
  RefreshDrives();
  int32_t drive = -1;
  for (size_t i = 0; i < Drives.size(); ++i) {
    if (Drives[i].FsType == kFsNtfs)
      drive = static_cast<int32_t>(i);
  }
  ASSERT_GE(drive, 0);

  int restored = 0;
  std::set<int32_t> done;
  for (const FlsEntry& file : fls_) {
    // Named streams (":") and the metadata files are not restored as files.
    if (file.deleted || file.type != 'r' || file.path.find(':') != std::string::npos ||
        file.path.starts_with("$") || !done.insert(file.record).second)
      continue;
    SCOPED_TRACE(file.path);
    const std::string reference =
        CommandOutput("icat -o " + std::to_string(GetParam().volume_sector) + " " + Quoted(image_) +
                      " " + std::to_string(file.record));
    FileInfo entry;
    entry.Kind = NtfsRecord;
    entry.RecordNo = file.record;
    entry.Size = static_cast<int64_t>(reference.size());
    entry.DriveIndex = static_cast<int8_t>(drive);
    RestoreMemoryStream output;
    ASSERT_EQ(RestoreNtfsFile(entry, output), kRestored);
    EXPECT_TRUE(output.Bytes() == reference) << output.Bytes().size() << " bytes restored";
    ++restored;
  }
  EXPECT_GT(restored, 0);
  platform::DetachAllImages();
  RefreshDrives();
}

INSTANTIATE_TEST_SUITE_P(SharedImages, NtfsTestData, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TestDataCase>& info) {
                           std::string name = info.param.stored_path;
                           name = name.substr(name.rfind('/') + 1);
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace kestory
