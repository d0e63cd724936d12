// The chunk sweep with a test detector in place of the modes' own: every sector handed over once
// and unchanged, the tuning's jumps and the re-read after a find, unreadable stretches, a stop,
// and the finishing pass (log lines, record numbers, paths, the FatDataStart mark).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "platform/device.h"
#include "support/recording_front_end.h"
#include "sweep/sweep_chunk_detector.h"
#include "sweep/sweep_context.h"
#include "sweep/sweep_test_images.h"
#include "sweep/sweep_volume.h"

namespace kestory {
namespace {

constexpr char kDevice[] = "/test/sweep-volume";
constexpr char kMarker[] = "HIT!";

// An image whose every sector begins with its own number (8 bytes) unless it is a marked sector.
std::string StampedImage(int64_t sectors, uint32_t sector_bytes,
                         const std::vector<int64_t>& marks) {
  std::string image(static_cast<size_t>(sectors) * sector_bytes, '\0');
  for (int64_t s = 0; s < sectors; ++s)
    testing::PutLe(image, static_cast<size_t>(s) * sector_bytes, static_cast<uint64_t>(s) + 1, 8);
  for (int64_t s : marks)
    std::memcpy(&image[static_cast<size_t>(s) * sector_bytes], kMarker, 4);
  return image;
}

struct SeenChunk {
  int64_t sector;
  size_t bytes;
};

class SweepVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_settings_ = Settings;
    Settings.tune = 0;
    Settings.cft = false;
    ResetCatalogue();
    StopRequested = false;
    InstallFrontEnd(&front_end_);
    ReplaceSweepChunkDetector(
        [this](std::span<const uint8_t> bytes, SweepContext& context) { Detect(bytes, context); });
  }
  void TearDown() override {
    ReplaceSweepChunkDetector(nullptr);
    InstallFrontEnd(nullptr);
    platform::UnregisterMemoryDevice(kDevice);
    Drives.clear();
    ResetCatalogue();
    StopRequested = false;
    Settings = saved_settings_;
  }

  // Records the chunk, checks its stamps, and catalogues a marked sector as a swept FAT entry.
  void Detect(std::span<const uint8_t> bytes, SweepContext& context) {
    seen_.push_back({context.ChunkSector, bytes.size()});
    const uint32_t sector_bytes = context.Drive->Sweep.SectorBytes;
    for (size_t offset = 0; offset + sector_bytes <= bytes.size(); offset += sector_bytes) {
      const int64_t sector = context.ChunkSector + static_cast<int64_t>(offset / sector_bytes);
      if (std::memcmp(bytes.data() + offset, kMarker, 4) == 0) {
        FileInfo& entry = Catalogue.Prepare();
        entry.Kind = SweptFatEntry;
        entry.DriveIndex = static_cast<int8_t>(context.DriveIndex);
        entry.RecordNo = context.NextFatStamp--;
        entry.DataStart = sector;
        entry.Name = PoolName("found" + std::to_string(sector));
        Catalogue.Commit();
        continue;
      }
      uint64_t stamp = 0;
      for (int i = 7; i >= 0; --i)
        stamp = (stamp << 8) | bytes[offset + static_cast<size_t>(i)];
      if (check_stamps_ && stamp != static_cast<uint64_t>(sector) + 1)
        zero_or_wrong_.push_back(sector);
    }
    if (on_chunk_)
      on_chunk_(context);
  }

  std::vector<int64_t> FoundSectors() const {
    std::vector<int64_t> sectors;
    for (int32_t i = 0; i < CatalogueCount; ++i)
      sectors.push_back(Catalogue[i].DataStart);
    return sectors;
  }

  std::vector<std::string> ReadErrorLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : front_end_.LogTexts()) {
      if (line.rfind("Read Error", 0) == 0)
        lines.push_back(line);
    }
    return lines;
  }

  int32_t Sweep(const DriveInfo& drive, int32_t mode = kSweepNtfs) {
    Drives = {drive};
    CurrentDrive = 0;
    return SweepVolume(mode, nullptr);
  }

  TProgramSettings saved_settings_;
  testing::RecordingFrontEnd front_end_;
  std::vector<SeenChunk> seen_;
  std::vector<int64_t> zero_or_wrong_;
  bool check_stamps_ = true;
  std::function<void(SweepContext&)> on_chunk_;
};

// Whatever the read-ahead does, the detector gets every sector once, in order, in chunks of 128.
TEST_F(SweepVolumeTest, EverySectorIsHandedOverOnceAndUnchanged) {
  for (uint32_t sector_bytes : {512u, 4096u}) {
    seen_.clear();
    ResetCatalogue();
    const int64_t sectors = sector_bytes == 512 ? 20'037 : 2'061;
    platform::RegisterMemoryDevice(kDevice, StampedImage(sectors, sector_bytes, {7, sectors - 1}),
                                   sector_bytes);
    ASSERT_EQ(Sweep(testing::MemoryDrive(kDevice, sectors * sector_bytes)), 1);
    ASSERT_EQ(seen_.size(), static_cast<size_t>((sectors + 127) / 128)) << sector_bytes;
    for (size_t i = 0; i < seen_.size(); ++i) {
      EXPECT_EQ(seen_[i].sector, static_cast<int64_t>(i) * 128);
      const int64_t n = std::min<int64_t>(128, sectors - seen_[i].sector);
      EXPECT_EQ(seen_[i].bytes, static_cast<size_t>(n) * sector_bytes);
    }
    EXPECT_TRUE(zero_or_wrong_.empty()) << zero_or_wrong_.front();
    EXPECT_EQ(FoundSectors(), (std::vector<int64_t>{7, sectors - 1}));
  }
}

TEST_F(SweepVolumeTest, LogLinesAndTheFinishingOfSweptFatEntries) {
  const char* letter_device = "\\\\.\\q:";
  platform::RegisterMemoryDevice(letter_device, StampedImage(1000, 512, {10, 300}));
  DriveInfo drive = testing::MemoryDrive(letter_device, 1000 * 512);
  drive.Letter = 'q';
  drive.DevicePath.clear();
  for (int32_t highest : {0, 500}) {
    ResetCatalogue();
    front_end_.lines.clear();
    on_chunk_ = [highest](SweepContext& context) {
      context.HighestRecordNo = std::max(context.HighestRecordNo, highest);
    };
    ASSERT_EQ(Sweep(drive), 1);
    ASSERT_EQ(CatalogueCount, 2);
    const int32_t base = std::max(24, highest);
    EXPECT_EQ(Catalogue[0].RecordNo, base + 1);
    EXPECT_EQ(Catalogue[1].RecordNo, base + 2);
    EXPECT_EQ(Catalogue[0].Path.str(), "Q:\\");
    EXPECT_EQ(front_end_.LogTexts(),
              (std::vector<std::string>{"Using DeepScan engine.", "Building virtual filesystem ...",
                                        "Total scan time: 0 min 0 sec"}));
    EXPECT_EQ(front_end_.progress.back(), 100);
  }
  platform::UnregisterMemoryDevice(letter_device);
}

// tune 8: after 128 empty chunks every further empty chunk also skips 32,768 sectors; a find
// after a jump re-reads the 32,768 sectors just before it. What lay in earlier jumps is lost.
TEST_F(SweepVolumeTest, Tune8JumpsEmptyStretchesAndStepsBackAfterAFind) {
  testing::TempDir folder;
  const std::string path = folder.File("long.img");
  const int64_t sectors = 120'000;
  // Allocation-table sectors at the start never count as empty: the default FAT32 geometry of
  // 120,000 sectors has 930-sector tables, so counting starts at the chunk of sector 3,840.
  const int64_t first_jump_chunk = 3840 + 128 * 128;            // 20,224: the 129th empty chunk
  const int64_t second_chunk = first_jump_chunk + 32768 + 128;  // 53,120
  const int64_t hit_chunk = second_chunk + 32768 + 128;         // 86,016
  const int64_t lost = 30'000;                                  // inside the first jump
  const int64_t stepped_back = 60'000;                          // inside the second jump
  std::vector<std::pair<int64_t, std::string>> marks;
  for (int64_t s : {lost, stepped_back, hit_chunk})
    marks.push_back({s * 512, kMarker});
  testing::WriteSparseImage(path, sectors * 512, marks);
  Settings.tune = 8;
  check_stamps_ = false;
  ASSERT_EQ(Sweep(testing::MemoryDrive(path, sectors * 512)), 1);

  EXPECT_EQ(FoundSectors(), (std::vector<int64_t>{hit_chunk, stepped_back}));
  std::vector<int64_t> starts;
  for (const SeenChunk& chunk : seen_)
    starts.push_back(chunk.sector);
  auto at = [&](int64_t sector) { return std::find(starts.begin(), starts.end(), sector); };
  ASSERT_NE(at(first_jump_chunk), starts.end());
  EXPECT_EQ(*(at(first_jump_chunk) + 1), second_chunk);
  EXPECT_EQ(*(at(second_chunk) + 1), hit_chunk);
  // After the find: the 256 chunks jumped over last, then on from the chunk after the find.
  auto after_hit = at(hit_chunk) + 1;
  for (int64_t i = 0; i < 256; ++i)
    ASSERT_EQ(after_hit[i], hit_chunk - 32768 + 128 * i) << i;
  EXPECT_EQ(after_hit[256], hit_chunk + 128);
  EXPECT_EQ(at(lost / 128 * 128), starts.end());
  // Near the end (fewer than 32,768 sectors left) nothing is skipped.
  EXPECT_EQ(starts.back(), (sectors - 1) / 128 * 128);
}

TEST_F(SweepVolumeTest, TuningTableJumpsAndPatience) {
  struct Case {
    int32_t tune;
    int64_t jump;
    int32_t patience;
  };
  for (const Case& c :
       {Case{1, 256, 240}, Case{4, 2048, 192}, Case{7, 16384, 144}, Case{9, 32768, 128}}) {
    // A blank area: the first jump comes after patience + 1 empty chunks past the tables.
    testing::TempDir folder;
    const std::string path = folder.File("blank.img");
    const int64_t sectors = 200'000;
    testing::WriteSparseImage(path, sectors * 512, {});
    seen_.clear();
    Settings.tune = c.tune;
    check_stamps_ = false;
    ASSERT_EQ(Sweep(testing::MemoryDrive(path, sectors * 512)), 1);
    size_t jump_at = 1;
    while (jump_at < seen_.size() && seen_[jump_at].sector - seen_[jump_at - 1].sector == 128)
      ++jump_at;
    ASSERT_LT(jump_at, seen_.size()) << c.tune;
    EXPECT_EQ(seen_[jump_at].sector - seen_[jump_at - 1].sector, c.jump + 128) << c.tune;
    // Default tables of 200,000 sectors: 1,551 sectors each, counting starts after 6,204.
    EXPECT_EQ(seen_[jump_at - 1].sector, 6272 + 128 * c.patience) << c.tune;
  }
}

// An unreadable stretch is read sector by sector, logged once as one range, swept as zeros, and
// the sweep goes on behind it.
TEST_F(SweepVolumeTest, ReadErrorsAreLoggedOnceAndTheSweepGoesOn) {
  const int64_t sectors = 4096;
  platform::RegisterMemoryDevice(kDevice, StampedImage(sectors, 512, {2000}), 512,
                                 {{1000 * 512, 16 * 512}, {1020 * 512, 21 * 512}});
  ASSERT_EQ(Sweep(testing::MemoryDrive(kDevice, sectors * 512)), 1);
  EXPECT_EQ(FoundSectors(), (std::vector<int64_t>{2000}));
  EXPECT_EQ(ReadErrorLines(),
            (std::vector<std::string>{"Read Error Input/output error (sectors 1000-1015)",
                                      "Read Error Input/output error (sectors 1020-1040)"}));
  std::vector<int64_t> expected_zero;
  for (int64_t s = 1000; s <= 1040; ++s) {
    if (s < 1016 || s >= 1020)
      expected_zero.push_back(s);
  }
  EXPECT_EQ(zero_or_wrong_, expected_zero);
  EXPECT_EQ(seen_.size(), static_cast<size_t>(sectors / 128));
}

TEST_F(SweepVolumeTest, AStopEndsTheSweepButTheFinishingRuns) {
  const int64_t sectors = 20'000;
  platform::RegisterMemoryDevice(kDevice, StampedImage(sectors, 512, {5}));
  front_end_.on_process_messages = [this] {
    if (!front_end_.progress.empty() && front_end_.progress.back() >= 10)
      StopRequested = true;
  };
  ASSERT_EQ(Sweep(testing::MemoryDrive(kDevice, sectors * 512)), 1);
  EXPECT_LT(seen_.size(), static_cast<size_t>(sectors / 128 / 2));
  EXPECT_EQ(CatalogueCount, 1);
  EXPECT_EQ(Catalogue[0].RecordNo, 25);
  EXPECT_EQ(front_end_.LogTexts().back().rfind("Total scan time:", 0), 0u);
}

TEST_F(SweepVolumeTest, ADeviceThatDoesNotOpenGivesZero) {
  EXPECT_EQ(Sweep(testing::MemoryDrive("/test/not-there", 0), kSweepRaw), 0);
  EXPECT_EQ(front_end_.LogTexts(), (std::vector<std::string>{"Using RawScan engine."}));
  Drives.clear();
  CurrentDrive = 3;
  EXPECT_EQ(SweepVolume(kSweepFat, nullptr), 0);
}

// Without a FAT32 tree, FatDataStart holds a mark during the sweep; a volume label found by the
// sweep may lower it, else it is taken back.
TEST_F(SweepVolumeTest, FatDataStartMarkIsKeptOnlyWhenLowered) {
  testing::TempDir folder;
  const std::string path = folder.File("blank.img");
  const int64_t sectors = 200'000;
  testing::WriteSparseImage(path, sectors * 512, {});
  check_stamps_ = false;
  for (bool lower : {false, true}) {
    int64_t during = -1;
    on_chunk_ = [&](SweepContext& context) {
      SweepGeometry& geometry = context.Drive->Sweep;
      if (during < 0)
        during = geometry.FatDataStart;
      if (lower && context.ChunkSector == 1280)
        geometry.FatDataStart = 1280;
    };
    ASSERT_EQ(Sweep(testing::MemoryDrive(path, sectors * 512), kSweepRaw), 1);
    const SweepGeometry& geometry = Drives[0].Sweep;
    EXPECT_EQ(during, geometry.FatClusterCount);
    EXPECT_EQ(geometry.FatDataStart, lower ? 1280 : 4096);  // 2 x 1,551 + 1 + 32, raised
    EXPECT_TRUE(geometry.FatBootFound);
    EXPECT_EQ(geometry.ClusterClaims.size(), static_cast<size_t>(geometry.FatClusterCount));
  }
}

TEST_F(SweepVolumeTest, RegisteredEntryRunsTheModeItIsGiven) {
  platform::RegisterMemoryDevice(kDevice, StampedImage(300, 512, {}));
  Drives = {testing::MemoryDrive(kDevice, 300 * 512)};
  CurrentDrive = 0;
  RegisterSweepEngine();
  EXPECT_EQ(RunSweepFallback(nullptr, kSweepFat), 1);
  EXPECT_EQ(RunSweepFallback(nullptr, kSweepRaw), 1);
  std::vector<std::string> engine_lines;
  for (const std::string& line : front_end_.LogTexts()) {
    if (line.rfind("Using", 0) == 0)
      engine_lines.push_back(line);
  }
  EXPECT_EQ(engine_lines,
            (std::vector<std::string>{"Using DeepScan engine.", "Using RawScan engine."}));
  RegisterEngine(EngineRole::Sweep, nullptr);
}

}  // namespace
}  // namespace kestory
