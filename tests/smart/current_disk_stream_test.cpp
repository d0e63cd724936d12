// The disk stream's allocation map on volumes that real tools made: clusters in use by a FAT32
// file or by NTFS metadata answer true, free ones false (The Sleuth Kit's blkstat is the oracle
// for NTFS); and a SmartScan with "detect existing files" off passes over what is in use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "platform/little_endian.h"
#include "smart/current_disk_stream.h"
#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_scan_volume.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"
#include "sweep/sweep_test_images.h"

namespace kestory {
namespace {

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CurrentDiskStreamTest : public ::testing::Test {
 protected:
  // Settings are saved here and restored in TearDown, so each test may change them freely;
  // clearing StopRequested keeps a stop left over from an earlier test from cutting a scan short.
  void SetUp() override {
    saved_ = Settings;
    RegisterSmartDetectors();
    ResetCatalogue();
    StopRequested = false;
  }
  void TearDown() override {
    Drives.clear();
    ResetCatalogue();
    Settings = saved_;
  }
  // Makes the image file the only drive and selects it, with its size taken from the file's
  // length.
  void UseImage(const std::string& path) {
    Drives = {testing::MemoryDrive(path, static_cast<int64_t>(FileBytes(path).size()))};
    CurrentDrive = 0;
  }

  TProgramSettings saved_;
  testing::TempDir folder_;
};

TEST_F(CurrentDiskStreamTest, Fat32FilesInUseAreAllocatedDeletedOnesAreNot) {
  if (!testing::NeedTestData())
    return;
  if (!testing::NeedTools("mkfs.fat mcopy"))
    return;
  const std::string image = folder_.File("fat32.img");
  const std::string samples = std::string(KESTORY_TESTDATA_DIR) + "/samples/images/";
  const std::string live = samples + "testJPEG.jpg";
  const std::string gone = samples + "testJPEG_EXIF.jpg";
  // Builds a 64 MiB FAT32 volume and copies both samples onto it, then deletes gone.jpg, so its
  // clusters become free while its bytes stay on the volume.
  const std::string command = "truncate -s 64M " + image + " && mkfs.fat -F 32 " + image +
                              " >/dev/null && mcopy -i " + image + " " + live + " ::/live.jpg" +
                              " && mcopy -i " + image + " " + gone + " ::/gone.jpg && mdel -i " +
                              image + " ::/gone.jpg";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string bytes = FileBytes(image);
  // Each file is located by its first 256 bytes, which gives its byte offset on the volume.
  const size_t live_at = bytes.find(FileBytes(live).substr(0, 256));
  const size_t gone_at = bytes.find(FileBytes(gone).substr(0, 256));
  ASSERT_NE(live_at, std::string::npos);
  ASSERT_NE(gone_at, std::string::npos);

  UseImage(image);
  {
    TCurrentDiskStream stream;
    ASSERT_TRUE(stream.IsOpen());
    // IsAllocated answers for the current position, so each query seeks first.
    const auto allocated = [&](int64_t position) {
      stream.Seek(position);
      return stream.IsAllocated();
    };
    EXPECT_TRUE(allocated(static_cast<int64_t>(live_at)));
    // This position is 4000 bytes further on and is still expected to lie inside the live file.
    EXPECT_TRUE(allocated(static_cast<int64_t>(live_at) + 4000));
    EXPECT_FALSE(allocated(static_cast<int64_t>(gone_at)));
    EXPECT_FALSE(allocated(0));                 // reserved sectors
    EXPECT_FALSE(allocated((64 << 20) - 512));  // the last, free cluster
  }

  // Both scans use the types of SmartGroupMask(0) and differ only in sdtex.
  Settings.mask1 = static_cast<int32_t>(SmartGroupMask(0));
  // With sdtex off, the scan passes over allocated clusters, so only the deleted file is
  // catalogued; with it on, both are catalogued, in order of their position on the volume.
  for (bool existing : {false, true}) {
    ResetCatalogue();
    Settings.sdtex = existing;
    UseImage(image);
    // The scan is expected to return 1 in both modes.
    ASSERT_EQ(SmartScanVolume(nullptr), 1);
    std::vector<int64_t> starts;
    for (int32_t i = 0; i < CatalogueCount; ++i)
      starts.push_back(Catalogue[i].DataStart);
    if (existing) {
      EXPECT_EQ(starts, (std::vector<int64_t>{static_cast<int64_t>(std::min(live_at, gone_at)),
                                              static_cast<int64_t>(std::max(live_at, gone_at))}));
    } else {
      EXPECT_EQ(starts, (std::vector<int64_t>{static_cast<int64_t>(gone_at)}));
    }
  }
}

TEST_F(CurrentDiskStreamTest, NtfsBitmapAgreesWithBlkstat) {
  if (!testing::NeedTools("mkntfs blkstat"))
    return;
  const std::string image = folder_.File("ntfs.img");
  const std::string command =
      "truncate -s 64M " + image + " && mkntfs -F -Q -q " + image + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // NTFS boot sector fields: bytes per sector at 0x0B times sectors per cluster at 0x0D gives the
  // cluster size (512 × 8 = 4096); total sectors at 0x28 divided by sectors per cluster gives the
  // cluster count; 0x30 holds the MFT's first cluster.
  const std::string boot = FileBytes(image).substr(0, 512);
  const auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(boot.data()), 512);
  const int64_t cluster_bytes = int64_t{platform::ReadLe16(span, 0x0B)} * span[0x0D];
  const auto clusters = static_cast<int64_t>(platform::ReadLe64(span, 0x28)) / span[0x0D];
  const auto mft = static_cast<int64_t>(platform::ReadLe64(span, 0x30));
  ASSERT_GT(cluster_bytes, 0);

  UseImage(image);
  TCurrentDiskStream stream;
  ASSERT_TRUE(stream.IsOpen());
  int allocated_seen = 0;
  int free_seen = 0;
  // The sampled clusters are the boot cluster, the MFT start, and points in the middle and near
  // the end; the checks at the end require at least one allocated and one free cluster among them.
  for (int64_t cluster :
       {int64_t{0}, mft, clusters / 2, clusters / 2 + 1, clusters * 3 / 4, clusters - 2}) {
    const std::string said = testing::CommandOutput("blkstat -f ntfs " + testing::Quoted(image) +
                                                    " " + std::to_string(cluster));
    // blkstat prints either "Allocated" or "Not Allocated", so the absence of "Not" means in use;
    // the next line rejects output that contains neither, such as an error message.
    const bool oracle = said.find("Not Allocated") == std::string::npos;
    ASSERT_NE(said.find("Allocated"), std::string::npos) << said;
    // The query seeks to the middle of the cluster, so the answer does not depend on where the
    // cluster begins.
    stream.Seek(cluster * cluster_bytes + cluster_bytes / 2);
    EXPECT_EQ(stream.IsAllocated(), oracle) << "cluster " << cluster;
    (oracle ? allocated_seen : free_seen)++;
  }
  EXPECT_GT(allocated_seen, 0);
  EXPECT_GT(free_seen, 0);
}

}  // namespace
}  // namespace kestory
