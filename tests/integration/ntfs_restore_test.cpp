// Restoring every file of the NTFS fixture images (live and deleted; resident, non-resident,
// fragmented, sparse, compressed, and with $DATA spread over extension records through an
// attribute list) through the image attached as a drive, checked against the SHA-256 of the
// manifest. The Sleuth Kit's ifind gives each file's MFT record.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "disk/drives.h"
#include "ntfs/ntfs_restore.h"
#include "platform/volumes.h"
#include "restore/restore_stream.h"
#include "support/fixture_manifest.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::FixturePath;
using testing::Quoted;

// ifind prints the MFT record number for the path; stoi reads its leading digits, and empty output
// (path not found) becomes -1, which the restore loop flags with EXPECT_GE.
int32_t RecordOf(const std::string& image, const std::string& path) {
  const std::string found = CommandOutput("ifind -n " + Quoted(path) + " " + Quoted(image));
  return found.empty() ? -1 : std::stoi(found);
}

using testing::ManifestFile;
using testing::ManifestFiles;

class NtfsRestoreImageTest : public ::testing::Test {
 protected:
  // The fixture name selects both the image and its manifest, so a subclass such as
  // NtfsExtentsImageTest reuses every helper on another image by passing its name.
  explicit NtfsRestoreImageTest(const std::string& name = "ntfs")
      : image_(FixturePath(name + ".img")), manifest_(FixturePath(name + ".manifest")) {}

  void SetUp() override {
    InstallFrontEnd(&front_end_);
    // Cleared so a value left set by an earlier test does not carry into this one.
    StopRequested = false;
    platform::SetIncludeMachineDevices(false);
    ASSERT_TRUE(platform::AttachImage(image_));
    RefreshDrives();
    ASSERT_FALSE(Drives.empty());
    // The attached image must be the first drive, lettered 'c', because Entry points every
    // FileInfo at DriveIndex 0.
    ASSERT_EQ(Drives[0].Letter, 'c');
  }
  void TearDown() override {
    platform::DetachAllImages();
    RefreshDrives();
    InstallFrontEnd(nullptr);
  }

  // Builds the FileInfo a scan would produce for an NTFS record, taking the record number from
  // ifind and the size from the manifest, so restores run without scanning first.
  FileInfo Entry(const ManifestFile& file) {
    FileInfo entry;
    entry.Kind = NtfsRecord;
    entry.RecordNo = RecordOf(image_, file.path);
    entry.Size = file.size;
    entry.DriveIndex = 0;
    return entry;
  }

  // Every file of the manifest that is not noted overwritten; returns how many were restored.
  int RestoreEveryIntactFile() {
    int restored = 0;
    // One scratch file is rewritten for each restored file, only so the in-memory output can be
    // hashed with the same helper the manifest comparison uses.
    const std::string scratch = temp_.path() + "/restored";
    for (const ManifestFile& file : ManifestFiles(manifest_)) {
      SCOPED_TRACE(file.path + " (" + file.note + ")");
      if (file.note.find("overwritten") != std::string::npos)
        continue;
      const FileInfo entry = Entry(file);
      EXPECT_GE(entry.RecordNo, 0);
      RestoreMemoryStream output;
      EXPECT_EQ(RestoreNtfsFile(entry, output), kRestored);
      EXPECT_EQ(output.Size(), file.size);
      testing::WriteFileBytes(scratch, output.Bytes());
      EXPECT_EQ(testing::FileSha256(scratch), file.sha256);
      ++restored;
    }
    return restored;
  }

  const std::string image_;
  const std::string manifest_;
  testing::RecordingFrontEnd front_end_;
  testing::TempDir temp_;
};

class NtfsExtentsImageTest : public NtfsRestoreImageTest {
 protected:
  NtfsExtentsImageTest() : NtfsRestoreImageTest("ntfs_extents") {}
};

TEST_F(NtfsRestoreImageTest, EveryFileRestoresByteIdenticalIntoMemory) {
  EXPECT_GT(RestoreEveryIntactFile(), 20);
}

// Two files of 400 runs whose $DATA continues in extension records behind an attribute list.
TEST_F(NtfsExtentsImageTest, FilesWithExtensionRecordsRestoreByteIdentical) {
  int listed = 0;
  for (const ManifestFile& file : ManifestFiles(manifest_))
    listed += file.note.find("attrlist") != std::string::npos ? 1 : 0;
  EXPECT_EQ(listed, 2);
  // Exactly two manifest entries carry the attrlist note; restoring more files than that shows the
  // other files came back too.
  EXPECT_GT(RestoreEveryIntactFile(), listed);
}

TEST_F(NtfsRestoreImageTest, CompressedAndSparseFilesRestoreIntoFiles) {
  int restored = 0;
  for (const ManifestFile& file : ManifestFiles(manifest_)) {
    if (file.note.find("compressed") == std::string::npos &&
        file.note.find("sparse") == std::string::npos)
      continue;
    SCOPED_TRACE(file.path);
    // Each output is a real file written through a descriptor, so the file-stream path for sparse
    // and compressed runs is exercised; Close must succeed before the bytes are hashed.
    const std::string target = temp_.path() + "/file" + std::to_string(file.size);
    const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    RestoreFileStream output(fd);
    ASSERT_EQ(RestoreNtfsFile(Entry(file), output), kRestored);
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(testing::FileSha256(target), file.sha256);
    ++restored;
  }
  // The fixture's manifest holds three files noted compressed or sparse.
  EXPECT_EQ(restored, 3);
}

TEST_F(NtfsRestoreImageTest, AFreeRecordIsNotFoundAndCurrentDriveIsKept) {
  CurrentDrive = 0;
  FileInfo entry;
  entry.Kind = NtfsRecord;
  // A record number far beyond the fixture's records must be reported as not found, with nothing
  // written and CurrentDrive left as it was set.
  entry.RecordNo = 1000000;
  entry.Size = 10;
  RestoreMemoryStream output;
  EXPECT_EQ(RestoreNtfsFile(entry, output), kRestoreRecordNotFound);
  EXPECT_EQ(output.Size(), 0);
  EXPECT_EQ(CurrentDrive, 0);
}

}  // namespace
}  // namespace kestory
