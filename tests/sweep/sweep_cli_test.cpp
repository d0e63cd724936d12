// kestory-cli scan --mode deep|raw runs the sweep, in-process, on an image with a partition and an
// unallocated area behind it, with a test detector that catalogues marked sectors.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "cli/commands.h"
#include "platform/volumes.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"
#include "sweep/sweep_chunk_detector.h"
#include "sweep/sweep_context.h"
#include "sweep/sweep_test_images.h"
#include "sweep/sweep_volume.h"

namespace kestory {
namespace {

constexpr char kMarker[] = "HIT!";
constexpr int64_t kPartitionStart = 2048;
constexpr int64_t kPartitionSectors = 40960;  // 20 MiB, then 43 MiB of unallocated disk
constexpr int64_t kDiskBytes = 64 << 20;

// A DOS partition table with one partition of type 0x07.
std::string MasterBootRecord() {
  std::string sector(512, '\0');
  testing::PutLe(sector, 0x1BE + 4, 0x07, 1);
  testing::PutLe(sector, 0x1BE + 8, kPartitionStart, 4);
  testing::PutLe(sector, 0x1BE + 12, kPartitionSectors, 4);
  testing::PutLe(sector, 0x1FE, 0xAA55, 2);
  return sector;
}

class SweepCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSweepEngine();
    ReplaceSweepChunkDetector([](std::span<const uint8_t> bytes, SweepContext& context) {
      const uint32_t sector_bytes = context.Drive->Sweep.SectorBytes;
      for (size_t offset = 0; offset + sector_bytes <= bytes.size(); offset += sector_bytes) {
        if (std::memcmp(bytes.data() + offset, kMarker, 4) != 0)
          continue;
        FileInfo& entry = Catalogue.Prepare();
        entry.Kind = SweptFatEntry;
        entry.DriveIndex = static_cast<int8_t>(context.DriveIndex);
        entry.DriveLetter = context.Drive->Letter;
        entry.RecordNo = context.NextFatStamp--;
        entry.DataStart = context.ChunkSector + static_cast<int64_t>(offset / sector_bytes);
        entry.Name = PoolName("marked.bin");
        entry.Size = 1;
        entry.Status = kStatusExcellent;
        Catalogue.Commit();
      }
    });
    image_ = folder_.File("disk.img");
    testing::WriteSparseImage(image_, kDiskBytes,
                              {{0, MasterBootRecord()},
                               {(kPartitionStart + 100) * 512, kMarker},
                               {(kPartitionStart + kPartitionSectors + 5000) * 512, kMarker}});
  }
  void TearDown() override {
    ReplaceSweepChunkDetector(nullptr);
    RegisterEngine(EngineRole::Sweep, nullptr);
    platform::DetachAllImages();
    Drives.clear();
    ResetCatalogue();
  }

  int Run(const std::string& mode) {
    out_.str("");
    err_.str("");
    return cli::RunCli({"scan", "--image", image_, image_, "--mode", mode}, out_, err_);
  }

  // The sweep sector of every entry with the label of its drive.
  std::vector<std::string> Found() const {
    std::vector<std::string> found;
    for (int32_t i = 0; i < CatalogueCount; ++i) {
      found.push_back(Drives[Catalogue[i].DriveIndex].Label + "@" +
                      std::to_string(Catalogue[i].DataStart));
    }
    return found;
  }

  testing::FreshUserEnvironment user_;  // a new user's settings and folders, in UTC
  testing::TempDir folder_;
  std::string image_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(SweepCliTest, RawAndDeepSweepThePartitionAndTheUnallocatedArea) {
  for (const char* mode : {"raw", "deep"}) {
    ASSERT_EQ(Run(mode), cli::kExitSuccess) << mode << "\n" << err_.str();
    // A partition without a known file system gets the RawScan also in the deep mode.
    size_t engine_lines = 0;
    for (size_t at = err_.str().find("Using RawScan engine."); at != std::string::npos;
         at = err_.str().find("Using RawScan engine.", at + 1)) {
      ++engine_lines;
    }
    EXPECT_EQ(engine_lines, 2u) << mode << "\n" << err_.str();
    EXPECT_EQ(Found(), (std::vector<std::string>{"Unassigned@100", "Unallocated@5000"})) << mode;
    EXPECT_NE(out_.str().find("marked.bin"), std::string::npos) << out_.str();
  }
}

}  // namespace
}  // namespace kestory
